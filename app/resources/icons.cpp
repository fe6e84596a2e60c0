// The window icons, drawn for this program as 32 x 32 SVG pictures.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "app/resources/resources.h"

namespace res {
namespace {

// A globe: blue sea, green land, pale meridians and parallels.
// The file app/resources/globe.svg, which is also the installed program icon.
constexpr std::string_view kGlobe =
#include "globe_svg.inc"
    ;

// A bell with its clapper; the body colour tells the state, and a mark over it (a tick,
// a question mark) when given.
std::string Bell(std::string_view fill, std::string_view shade, std::string_view mark = {}) {
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
<path d="M16 2.5c-1.3 0-2.2.9-2.2 2.1v.8C9.6 6.6 7.4 10.1 7.4 14.6v5.6L4.2 24v1.8h23.6V24l-3.2-3.8v-5.6c0-4.5-2.2-8-6.4-9.2v-.8c0-1.2-.9-2.1-2.2-2.1z" fill="FILL" stroke="SHADE" stroke-width="1.3" stroke-linejoin="round"/>
<path d="M11.2 13.5c.3-2.6 1.7-4.6 4-5.6" fill="none" stroke="#ffffff" stroke-opacity=".75" stroke-width="1.6" stroke-linecap="round"/>
<circle cx="16" cy="28" r="2.6" fill="SHADE"/>
MARK</svg>)svg";
  svg.replace(svg.find("MARK"), 4, mark);
  for (const auto& [key, value] : {std::pair{std::string_view("FILL"), fill}, std::pair{std::string_view("SHADE"), shade}}) {
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + value.size())) {
      svg.replace(at, key.size(), value);
    }
  }
  return svg;
}

const std::array<std::string, kIconCount>& Icons() {
  static const std::array<std::string, kIconCount> icons = {
      std::string(kGlobe),
      Bell("#f5c518", "#7a5a00"),  // yellow: receiving
      Bell("#21a642", "#0d4d1c"),  // green: the last message passed its check
      Bell("#e0241b", "#6e0c07"),  // red: transmitting
      // A message sent: waiting for its confirmation (blue), delivered (green, ticked),
      // not confirmed (orange, a question mark).
      Bell("#3d8be0", "#103d6e"),
      Bell("#21a642", "#0d4d1c",
           R"svg(<path d="M10.5 15.5l4 4 7-8" fill="none" stroke="#ffffff" stroke-width="2.6" stroke-linecap="round" stroke-linejoin="round"/>
)svg"),
      Bell("#f08c00", "#6e3f00",
           R"svg(<path d="M13.2 12.4c0-1.8 1.3-2.9 2.9-2.9s2.9 1.1 2.9 2.7c0 2.2-2.9 2.5-2.9 4.6" fill="none" stroke="#ffffff" stroke-width="2.2" stroke-linecap="round"/>
<circle cx="16.1" cy="20.2" r="1.3" fill="#ffffff"/>
)svg"),
  };
  return icons;
}

}  // namespace

std::string_view Icon(int index) {
  if (index < 0 || index >= kIconCount) return {};
  return Icons()[static_cast<std::size_t>(index)];
}

std::string_view IconByName(std::string_view name) {
  static constexpr std::array<std::string_view, kIconCount> kNames = {"ICON_0", "ICON_1", "ICON_2", "ICON_3",
                                                                        "ICON_4", "ICON_5", "ICON_6"};
  if (name == "A") return kGlobe;
  for (int i = 0; i < kIconCount; ++i) {
    if (name == kNames[static_cast<std::size_t>(i)]) return Icon(i);
  }
  return {};
}

}  // namespace res
