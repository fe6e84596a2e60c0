// Where a window of the program's own opens beside its main window, shared by the
// window-system backends: pure arithmetic on outer frames in screen pixels.
#pragma once

#include <algorithm>

#include "platform/ui.h"

namespace platform::window_placement {

// The top left of a window w x h (outer) opened beside the window `owner`: at its right
// where the work area has room for it, else at its left, else centred over it; its top
// level with the owner's; always inside `area` as far as it fits (the top left corner
// first).
inline POINT Beside(const RECT& owner, const RECT& area, int w, int h) {
  const auto inside = [&](int x, int y) {
    return POINT{std::clamp(x, area.left, std::max(area.left, area.right - w)),
                 std::clamp(y, area.top, std::max(area.top, area.bottom - h))};
  };
  if (owner.right + w <= area.right) return inside(owner.right, owner.top);
  if (owner.left - w >= area.left) return inside(owner.left - w, owner.top);
  return inside((owner.left + owner.right) / 2 - w / 2, (owner.top + owner.bottom) / 2 - h / 2);
}

}  // namespace platform::window_placement
