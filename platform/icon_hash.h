// The hash by which the Windows program finds the icon resource made from an SVG
// document: FNV-1a, 64 bits, over the document's bytes. The build tool that writes the
// table of icon resources (cmake/windows/dump_icons.cpp) and the Win32 backend's icon
// lookup both use this one definition.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

constexpr std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace platform
