// Build tool, run on the build machine: writes the program's window icons as SVG files
// (icon_0.svg ... icon_3.svg), a resource script naming their .ico files, and the table
// by which the Windows platform layer finds the icon resource of an SVG string it is
// given (platform/icon_hash.h of the SVG bytes, resource id).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "app/resources/resources.h"
#include "platform/icon_hash.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dump_icons OUT_DIR MANIFEST\n");
    return 2;
  }
  const std::string out = argv[1];
  constexpr int kFirstId = 101;  // the lowest id, the globe, is the program's own icon
  std::ofstream rc(out + "/icons.rc", std::ios::binary);
  std::ofstream table(out + "/icon_table.inc", std::ios::binary);
  rc << "1 24 \"" << argv[2] << "\"\n";  // RT_MANIFEST
  for (int i = 0; i < res::kIconCount; ++i) {
    const std::string_view svg = res::Icon(i);
    std::ofstream(out + "/icon_" + std::to_string(i) + ".svg", std::ios::binary) << svg;
    rc << kFirstId + i << " ICON \"" << out << "/icon_" << i << ".ico\"\n";
    char line[64];
    std::snprintf(line, sizeof line, "{0x%016llxull, %d},\n", static_cast<unsigned long long>(platform::Fnv1a64(svg)),
                  kFirstId + i);
    table << line;
  }
  return rc && table ? 0 : 1;
}
