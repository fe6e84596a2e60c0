// Readable texts in the source, Windows-1251 bytes in the program: a UTF-8 string literal
// converted while compiling, so a character the code page lacks (or broken UTF-8) stops
// the build instead of reaching the window.
//
//   using namespace text::literals;
//   const char* caption = "Передать"_cp1251;          // zero-terminated Windows-1251 bytes
//   constexpr auto& bytes = text::kCp1251<"Архив">;   // the same as std::array<char, 6>
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "text/cp1251.h"

namespace text {

// Narrow string literals must hold UTF-8 (the compiler's default execution character set).
static_assert("\u0439"[0] == '\xD0' && "\u0439"[1] == '\xB9', "narrow string literals must be UTF-8");

// A string literal as a template argument: its bytes, the terminating zero included.
template <std::size_t N>
struct Utf8Literal {
  char bytes[N] = {};
  consteval Utf8Literal(const char (&s)[N]) {  // NOLINT: implicit, to take a literal
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
  constexpr std::string_view View() const { return {bytes, N - 1}; }
};

namespace detail {

// Deliberately not constexpr: a call while compiling is the error that names the problem.
inline void TextHasNoWindows1251Form() {}

template <Utf8Literal S>
consteval std::size_t Cp1251Length() {
  std::size_t n = 0;
  const Utf8ToCp1251Error error = ConvertUtf8ToCp1251(S.View(), [&n](char) { ++n; });
  if (error.kind != Utf8ToCp1251Error::Kind::kNone) TextHasNoWindows1251Form();
  return n;
}

template <Utf8Literal S>
consteval std::array<char, Cp1251Length<S>() + 1> ToCp1251Array() {
  std::array<char, Cp1251Length<S>() + 1> out{};
  std::size_t k = 0;
  ConvertUtf8ToCp1251(S.View(), [&out, &k](char b) { out[k++] = b; });
  return out;  // the last element stays the terminating zero
}

}  // namespace detail

// The Windows-1251 bytes of the UTF-8 literal S, zero-terminated.
template <Utf8Literal S>
inline constexpr std::array<char, detail::Cp1251Length<S>() + 1> kCp1251 = detail::ToCp1251Array<S>();

namespace literals {

// "…"_cp1251: the zero-terminated Windows-1251 bytes of the literal, in static storage.
template <Utf8Literal S>
consteval const char* operator""_cp1251() {
  return kCp1251<S>.data();
}

}  // namespace literals
}  // namespace text
