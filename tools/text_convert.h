#pragma once
// Message texts between the terminal (UTF-8) and the station (Windows-1251
// bytes that the character code carries).
#include <string>
#include <string_view>

namespace cli {

// Longest text the window takes (9995 bytes with the terminating zero).
constexpr size_t kMaxTextBytes = 9994;

// UTF-8 to Windows-1251 as the window sends it: the window's stand-ins put in
// for common characters the character code does not carry ("N" for "№", '"'
// for guillemets, "-" for dashes: MakeSendableUtf8, link/send_text.h), and
// refused what it refuses: malformed UTF-8, characters without a Windows-1251
// byte, bytes the code carries in no way, an empty text, and a frame that would
// not fit on the transmit ring. Returns an empty string on success, else the
// problem (naming the first offending character and its place), in Russian.
// `replaced` gets the stand-ins put in, as "№ → N, — → -, U+00A0 → пробел"
// (empty when none were).
std::string Utf8ToSendableCp1251(std::string_view utf8, std::string& cp1251, std::string* replaced = nullptr);

// Windows-1251 bytes (received text, archive lines) to UTF-8.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Received text (UTF-8) as a terminal is to show it: every control character but
// the line feed as its visible picture (U+2400 and on: "␈" for a backspace, "␍"
// for a carriage return, "␛" for an escape; "␡" for DEL; the C1 controls as
// "\x98"), so that no received byte moves the cursor, erases what came before
// or drives the terminal.
std::string VisibleControls(std::string_view utf8);

// "1 знак", "3 знака", "5 знаков": a count with the Russian form of its noun.
std::string CountOf(long long n, const char* one, const char* few, const char* many);

}  // namespace cli
