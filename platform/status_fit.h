// How the status bar fits its text beside its permanent parts, the same on every window
// backend (platform/ui.h, SetStatusParts): the text has the room first. Written over a
// string type and a measure of its width, so that Qt's QString and the Win32 backend's
// wide strings break lines alike. Included by the backends' sources and the layer's own
// tests only.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/ui.h"

namespace platform::detail {

// A text broken into lines no wider than a width.
template <class Str>
struct WrappedText {
  std::vector<Str> lines;
  bool whole = true;  // false: the rest did not fit, the last line ends in the ellipsis
};

// Breaks `text` into at most `max_lines` lines of at most `width` (`measure(s)` is the
// width of s): at a space where it can (at a gap of several spaces rather than inside
// the piece it sets apart), inside a word too long for a line. When the text needs
// more lines, the last one holds what fits of the rest and the ellipsis.
template <class Str, class Measure>
WrappedText<Str> WrapText(const Str& text, int width, int max_lines, Measure measure, const Str& ellipsis) {
  using Size = decltype(text.size());
  using Char = typename Str::value_type;
  const Char space = Char(u' ');
  const std::size_t n = static_cast<std::size_t>(text.size());
  const auto at = [&](std::size_t i) { return text[static_cast<Size>(i)]; };
  const auto piece = [&](std::size_t from, std::size_t to) {
    return Str(text.data() + from, static_cast<Size>(to - from));
  };
  // The end e > from of the longest piece [from, e) that fits; one character at least.
  const auto longest = [&](std::size_t from) {
    if (measure(piece(from, n)) <= width) return n;
    std::size_t lo = from + 1, hi = n - 1;  // [from, lo) fits or is one character; [from, hi + 1) does not
    while (lo < hi) {
      const std::size_t mid = (lo + hi + 1) / 2;
      if (measure(piece(from, mid)) <= width)
        lo = mid;
      else
        hi = mid - 1;
    }
    return lo;
  };

  WrappedText<Str> out;
  std::size_t pos = 0;
  std::size_t last_start = 0;
  while (pos < n && static_cast<int>(out.lines.size()) < max_lines) {
    if (!out.lines.empty())
      while (pos < n && at(pos) == space) ++pos;
    if (pos >= n) break;
    last_start = pos;
    const std::size_t end = longest(pos);
    if (end >= n) {
      out.lines.push_back(piece(pos, n));
      pos = n;
      break;
    }
    // Broken at the last space up to the end of the piece (a space right after it too);
    // a word longer than the line is broken inside it. Pieces the text sets apart with
    // a wider gap (two spaces or more: "-0.4 Гц   SNR >= +25.0 дБ") stay whole where the
    // line keeps half its width.
    std::size_t cut = end;
    while (cut > pos && at(cut) != space) --cut;
    if (cut == pos) cut = end;
    for (std::size_t i = end; i > pos + 1; --i) {
      if (at(i) != space || at(i - 1) != space) continue;
      std::size_t gap = i - 1;
      while (gap > pos && at(gap - 1) == space) --gap;
      if (gap > pos && 2 * measure(piece(pos, gap)) >= width) cut = i;
      break;
    }
    std::size_t line_end = cut;
    while (line_end > pos && at(line_end - 1) == space) --line_end;
    out.lines.push_back(piece(pos, line_end > pos ? line_end : cut));
    pos = cut;
  }
  while (pos < n && at(pos) == space) ++pos;
  if (pos < n && !out.lines.empty()) {
    // The last line takes what fits of the rest with the ellipsis.
    out.whole = false;
    const auto fits_with_ellipsis = [&](std::size_t k) {
      return measure(piece(last_start, last_start + k) + ellipsis) <= width;
    };
    std::size_t keep = 0, over = n - last_start;  // keep fits (or is 0); over does not
    while (keep + 1 < over) {
      const std::size_t mid = (keep + over) / 2;
      if (fits_with_ellipsis(mid))
        keep = mid;
      else
        over = mid;
    }
    while (keep > 0 && at(last_start + keep - 1) == space) --keep;
    out.lines.back() = piece(last_start, last_start + keep) + ellipsis;
  }
  return out;
}

// How the bar shows its text: the parts' short texts or not, the alert parts alone or
// all of them, on one line or two, whole or cut.
struct StatusFit {
  bool short_parts = false;
  bool alerts_only = false;
  int lines = 1;
  bool whole = true;
};

// What the fitting needs of the bar: the room the text and the parts share (the bar's
// width less the grip), the width each part takes with its text and with its short text
// (frame, padding and the gap before it included), and whether the text fits in a given
// width on a given number of lines.
struct StatusMeasures {
  int room = 0;
  std::vector<int> full_w;
  std::vector<int> short_w;
  std::function<bool(int width, int lines)> text_fits;
};

// Tried in order until the text fits: every part as it is beside one line; the short
// texts beside one line; the short texts beside two lines; the alert parts alone (short)
// beside two lines, which is also what shows when nothing fits (whole false).
StatusFit FitStatusText(const std::vector<StatusPart>& parts, const StatusMeasures& m);

// The parts shown for `fit`, with the texts they show (a part whose short text shows
// has its whole text added before its tip); the index of each in `parts`.
struct ShownStatusPart {
  std::size_t index = 0;
  std::string text;
  std::string tip;
};
std::vector<ShownStatusPart> ShownStatusParts(const std::vector<StatusPart>& parts, const StatusFit& fit);

}  // namespace platform::detail
