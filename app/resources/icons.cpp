// The window icons, drawn for this program as 32 x 32 SVG pictures.
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "app/resources/resources.h"

namespace res {
namespace {

// A globe: blue sea, green land, pale meridians and parallels.
constexpr std::string_view kGlobe = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
<circle cx="16" cy="16" r="14" fill="#2d6fd2" stroke="#123a78" stroke-width="1.5"/>
<path d="M8 7.5c2.5.2 4.3 1.6 4 3.6-.3 1.8-2.4 2.2-2.2 4.2.2 2 2.6 2.6 2.2 4.8-.3 1.6-1.8 2.7-3.2 3.3C5.4 21 4 18.6 4 16c0-3.3 1.5-6.3 4-8.5z" fill="#4aa84f"/>
<path d="M19 5.5c2.9.6 5.4 2.4 6.9 4.9-1.4.7-3.2.5-4.1 1.9-.8 1.3.4 3-.7 4.2-1 1.1-2.8.6-3.6 1.9-.7 1.1.1 2.8 1.2 3.6 1.2.9 3 .6 4.3 1.4-1.2 2.3-3.3 4-5.7 4.7-.5-1.8-2-2.9-2-4.6 0-1.9 1.8-2.9 1.4-4.8-.3-1.7-2.5-2.2-2.6-4 0-2.6 3-3.6 3.9-6z" fill="#4aa84f"/>
<ellipse cx="16" cy="16" rx="6" ry="14" fill="none" stroke="#d8e8ff" stroke-width="1"/>
<path d="M16 2v28M4.2 10.5h23.6M2 16h28M4.2 21.5h23.6" fill="none" stroke="#d8e8ff" stroke-width="1"/>
</svg>)svg";

// A bell with its clapper; the body colour tells the state.
std::string Bell(std::string_view fill, std::string_view shade) {
  std::string svg = R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
<path d="M16 2.5c-1.3 0-2.2.9-2.2 2.1v.8C9.6 6.6 7.4 10.1 7.4 14.6v5.6L4.2 24v1.8h23.6V24l-3.2-3.8v-5.6c0-4.5-2.2-8-6.4-9.2v-.8c0-1.2-.9-2.1-2.2-2.1z" fill="FILL" stroke="SHADE" stroke-width="1.3" stroke-linejoin="round"/>
<path d="M11.2 13.5c.3-2.6 1.7-4.6 4-5.6" fill="none" stroke="#ffffff" stroke-opacity=".75" stroke-width="1.6" stroke-linecap="round"/>
<circle cx="16" cy="28" r="2.6" fill="SHADE"/>
</svg>)svg";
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
  };
  return icons;
}

}  // namespace

std::string_view Icon(int index) {
  if (index < 0 || index >= kIconCount) return {};
  return Icons()[static_cast<std::size_t>(index)];
}

std::string_view IconByName(std::string_view name) {
  static constexpr std::array<std::string_view, kIconCount> kNames = {"ICON_0", "ICON_1", "ICON_2", "ICON_3"};
  if (name == "A") return kGlobe;
  for (int i = 0; i < kIconCount; ++i) {
    if (name == kNames[static_cast<std::size_t>(i)]) return Icon(i);
  }
  return {};
}

}  // namespace res
