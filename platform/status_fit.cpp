// The status bar's choice of what to show beside its text (platform/status_fit.h).
#include "platform/status_fit.h"

namespace platform::detail {
namespace {

// The room the parts leave the text in one of the ways tried.
int RoomLeft(const std::vector<StatusPart>& parts, const StatusMeasures& m, bool short_parts, bool alerts_only) {
  int left = m.room;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (alerts_only && !parts[i].alert) continue;
    const std::vector<int>& widths = short_parts ? m.short_w : m.full_w;
    if (i < widths.size()) left -= widths[i];
  }
  return left;
}

}  // namespace

StatusFit FitStatusText(const std::vector<StatusPart>& parts, const StatusMeasures& m) {
  static constexpr StatusFit kTried[] = {
      {false, false, 1, true},
      {true, false, 1, true},
      {true, false, 2, true},
      {true, true, 2, true},
  };
  for (const StatusFit& fit : kTried) {
    const int room = RoomLeft(parts, m, fit.short_parts, fit.alerts_only);
    if (room <= 0 || !m.text_fits || !m.text_fits(room, fit.lines)) continue;
    StatusFit chosen = fit;
    // The alert parts alone may leave room enough for one line.
    if (chosen.lines == 2 && m.text_fits(room, 1)) chosen.lines = 1;
    return chosen;
  }
  StatusFit cut = kTried[3];
  cut.whole = false;
  return cut;
}

std::vector<ShownStatusPart> ShownStatusParts(const std::vector<StatusPart>& parts, const StatusFit& fit) {
  std::vector<ShownStatusPart> shown;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const StatusPart& p = parts[i];
    if (fit.alerts_only && !p.alert) continue;
    ShownStatusPart s;
    s.index = i;
    s.text = p.text;
    s.tip = p.tip;
    if (fit.short_parts && !p.short_text.empty() && p.short_text != p.text) {
      s.text = p.short_text;
      s.tip = p.tip.empty() ? p.text : p.text + "\n" + p.tip;
    }
    shown.push_back(std::move(s));
  }
  return shown;
}

}  // namespace platform::detail
