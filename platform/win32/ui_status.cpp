// The status bar over the common controls' status bar: the text in part 0, drawn by us
// on one or two lines (platform/status_fit.h: the text has the room first), the
// permanent parts shown right of it, each as wide as its text with some padding. Tips
// are tools of a tooltip window of the bar's own, their rectangles following the parts:
// a part's tip, and the whole text while it is cut. An alert part is drawn white on red.
#include <algorithm>
#include <string>

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

constexpr int kPartPadding = 12;  // around a part's text, both sides together (at 96 DPI)
constexpr int kTextMargin = 4;    // left and right of the status text (at 96 DPI)
constexpr COLORREF kAlertBack = RGB(200, 0, 0);
constexpr ::LPARAM kTextItem = 0xFFFF;  // the item data of the text part; parts use their index
constexpr UINT_PTR kTextTool = 0x7FFF;  // the tool of the whole text

int Scaled(int v) { return ::MulDiv(v, static_cast<int>(State().font_dpi), 96); }

// The bold variant of a font, for alert parts; the caller deletes it.
::HFONT BoldOf(::HFONT font) {
  ::LOGFONTW lf{};
  if (font == nullptr || ::GetObjectW(font, sizeof lf, &lf) == 0) return nullptr;
  lf.lfWeight = FW_BOLD;
  return ::CreateFontIndirectW(&lf);
}

::HFONT FontOf(::HWND native) {
  const auto font = reinterpret_cast<::HFONT>(::SendMessageW(native, WM_GETFONT, 0, 0));
  return font != nullptr ? font : State().font;
}

int TextWidth(::HDC dc, ::HFONT font, const std::wstring& text) {
  const ::HGDIOBJ old = ::SelectObject(dc, font);
  const int w = DrawnTextWidth(dc, text);
  ::SelectObject(dc, old);
  return w;
}

// What measuring the bar's texts needs, for one layout: a DC with the bar's font.
class BarDc {
 public:
  explicit BarDc(::HWND bar) : bar_(bar), dc_(::GetDC(bar)), font_(FontOf(bar)), bold_(BoldOf(font_)) {
    old_ = ::SelectObject(dc_, font_);
    ::TEXTMETRICW tm{};
    ::GetTextMetricsW(dc_, &tm);
    line_h_ = static_cast<int>(tm.tmHeight);
  }
  ~BarDc() {
    ::SelectObject(dc_, old_);
    ::ReleaseDC(bar_, dc_);
    if (bold_ != nullptr) ::DeleteObject(bold_);
  }
  BarDc(const BarDc&) = delete;
  BarDc& operator=(const BarDc&) = delete;
  int Width(const std::wstring& s) const { return DrawnTextWidth(dc_, s); }
  int PartWidth(const std::wstring& s, bool alert) const {
    return TextWidth(dc_, alert && bold_ != nullptr ? bold_ : font_, s) + Scaled(kPartPadding);
  }
  int line_h() const { return line_h_; }

 private:
  ::HWND bar_;
  ::HDC dc_;
  ::HFONT font_;
  ::HFONT bold_;
  ::HGDIOBJ old_ = nullptr;
  int line_h_ = 16;
};

// The tooltip window of a bar, made when first needed; line breaks in tips show as line
// breaks once a maximum width is set.
::HWND TipsOf(Control* sb) {
  if (sb->part_tips != nullptr) return sb->part_tips;
  sb->part_tips = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, sb->native, nullptr,
                                    State().instance, nullptr);
  if (sb->part_tips != nullptr) ::SendMessageW(sb->part_tips, TTM_SETMAXTIPWIDTH, 0, 600);
  return sb->part_tips;
}

void RemoveTips(Control* sb) {
  if (sb->part_tips == nullptr) return;
  for (int i = static_cast<int>(::SendMessageW(sb->part_tips, TTM_GETTOOLCOUNT, 0, 0)); i-- > 0;) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    if (!::SendMessageW(sb->part_tips, TTM_ENUMTOOLSW, static_cast<::WPARAM>(i), reinterpret_cast<::LPARAM>(&tool)))
      continue;
    ::SendMessageW(sb->part_tips, TTM_DELTOOLW, 0, reinterpret_cast<::LPARAM>(&tool));
  }
}

// The tips of the bar: one tool per bar part that has a tip (the text's while it is cut).
void ApplyTips(Control* sb, const std::vector<std::wstring>& tips) {
  if (tips == sb->status_tips) {
    for (std::size_t i = 0; i < tips.size(); ++i) {
      if (tips[i].empty()) continue;
      TTTOOLINFOW tool{};
      tool.cbSize = sizeof tool;
      tool.hwnd = sb->native;
      tool.uId = i == 0 ? kTextTool : i;
      ::SendMessageW(sb->native, SB_GETRECT, i, reinterpret_cast<::LPARAM>(&tool.rect));
      ::SendMessageW(sb->part_tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<::LPARAM>(&tool));
    }
    return;
  }
  RemoveTips(sb);
  sb->status_tips = tips;
  for (std::size_t i = 0; i < tips.size(); ++i) {
    if (tips[i].empty()) continue;
    const ::HWND window = TipsOf(sb);
    if (window == nullptr) return;
    std::wstring tip = tips[i];
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = sb->native;
    tool.uId = i == 0 ? kTextTool : i;
    tool.lpszText = tip.data();
    ::SendMessageW(sb->native, SB_GETRECT, i, reinterpret_cast<::LPARAM>(&tool.rect));
    ::SendMessageW(window, TTM_ADDTOOLW, 0, reinterpret_cast<::LPARAM>(&tool));
  }
}

// The height of the bar's drawing area for its lines (0: the bar's own, one line).
int MinHeightFor(int lines, int line_h) { return lines > 1 ? lines * line_h + Scaled(2) : 0; }

// The fit for the bar's width now.
StatusFit FitNow(Control* sb, const BarDc& dc, int width) {
  StatusMeasures m;
  m.room = width - ::GetSystemMetrics(SM_CXVSCROLL);
  for (const StatusPart& p : sb->status_parts) {
    m.full_w.push_back(dc.PartWidth(FromCp1251(p.text), p.alert));
    m.short_w.push_back(dc.PartWidth(FromCp1251(p.short_text.empty() ? p.text : p.short_text), p.alert));
  }
  const int pad = 2 * Scaled(kTextMargin) + 4;  // the margins and the part's border
  m.text_fits = [&](int room, int lines) {
    return room > pad &&
           WrapText(sb->status_text, room - pad, lines, [&](const std::wstring& s) { return dc.Width(s); }, std::wstring(L"\u2026"))
               .whole;
  };
  return FitStatusText(sb->status_parts, m);
}

}  // namespace

void LayOutStatusParts(Control* sb) {
  if (!Alive(sb) || sb->kind != Control::Kind::StatusBar) return;
  ::RECT client{};
  ::GetClientRect(sb->native, &client);
  const BarDc dc(sb->native);
  const StatusFit fit = FitNow(sb, dc, static_cast<int>(client.right));
  sb->status_fit = fit;

  // Two lines make the bar taller: it docks itself again, and the window lays out.
  const int min_h = MinHeightFor(fit.lines, dc.line_h());
  const bool taller = min_h != sb->status_min_h;
  if (taller) {
    sb->status_min_h = min_h;
    ::SendMessageW(sb->native, SB_SETMINHEIGHT, static_cast<::WPARAM>(min_h), 0);
    ::SendMessageW(sb->native, WM_SIZE, 0, 0);
  }

  // Right edges: the text's, then each part shown; the last reaches the grip.
  const std::vector<ShownStatusPart> shown = ShownStatusParts(sb->status_parts, fit);
  std::vector<int> widths;
  int total = 0;
  for (const ShownStatusPart& p : shown) {
    widths.push_back(dc.PartWidth(FromCp1251(p.text), sb->status_parts[p.index].alert));
    total += widths.back();
  }
  const int grip = ::GetSystemMetrics(SM_CXVSCROLL);
  std::vector<int> edges;
  int right = std::max(0, static_cast<int>(client.right) - grip - total);
  edges.push_back(right);
  for (int w : widths) {
    right += w;
    edges.push_back(right);
  }
  if (shown.empty()) edges.back() = -1;
  ::SendMessageW(sb->native, SB_SETPARTS, edges.size(), reinterpret_cast<::LPARAM>(edges.data()));

  // The text as drawn, broken for its part.
  const int pad = 2 * Scaled(kTextMargin) + 4;
  const WrappedText<std::wstring> wrapped =
      WrapText(sb->status_text, std::max(1, edges[0] - pad), fit.lines, [&](const std::wstring& s) { return dc.Width(s); },
               std::wstring(L"\u2026"));
  sb->status_lines = wrapped.lines;
  sb->status_shown = shown;
  ::SendMessageW(sb->native, SB_SETTEXTW, static_cast<::WPARAM>(0 | SBT_OWNERDRAW), kTextItem);
  std::vector<std::wstring> tips{wrapped.whole ? std::wstring() : sb->status_text};
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const auto index = static_cast<::WPARAM>(k + 1);
    if (sb->status_parts[shown[k].index].alert) {
      // Owner-drawn: lParam is what WM_DRAWITEM gets as itemData, the shown part's place.
      ::SendMessageW(sb->native, SB_SETTEXTW, index | SBT_OWNERDRAW, static_cast<::LPARAM>(k));
    } else {
      const std::wstring text = FromCp1251(shown[k].text);
      ::SendMessageW(sb->native, SB_SETTEXTW, index, reinterpret_cast<::LPARAM>(text.c_str()));
    }
    tips.push_back(FromCp1251(shown[k].tip));
  }
  ApplyTips(sb, tips);
  ::InvalidateRect(sb->native, nullptr, TRUE);
  if (taller) StatusBarHeightChanged(sb->main);
}

bool DrawStatusPart(const ::DRAWITEMSTRUCT& item) {
  Control* sb = FromNative(item.hwndItem);
  if (!Alive(sb) || sb->kind != Control::Kind::StatusBar) return false;
  ::RECT r = item.rcItem;
  if (item.itemData == static_cast<ULONG_PTR>(kTextItem)) {
    ::FillRect(item.hDC, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    const ::HGDIOBJ old = ::SelectObject(item.hDC, FontOf(sb->native));
    ::TEXTMETRICW tm{};
    ::GetTextMetricsW(item.hDC, &tm);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(COLOR_BTNTEXT));
    const int line_h = static_cast<int>(tm.tmHeight);
    const int block = line_h * static_cast<int>(sb->status_lines.size());
    int y = static_cast<int>(r.top) + std::max(0, static_cast<int>(r.bottom - r.top) - block) / 2;
    for (const std::wstring& line : sb->status_lines) {
      ::RECT lr{r.left + Scaled(kTextMargin), y, r.right - Scaled(kTextMargin), y + line_h};
      ::DrawTextW(item.hDC, line.c_str(), static_cast<int>(line.size()), &lr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
      y += line_h;
    }
    ::SelectObject(item.hDC, old);
    return true;
  }
  const auto k = static_cast<std::size_t>(item.itemData);
  if (k >= sb->status_shown.size()) return false;
  const ::HBRUSH back = ::CreateSolidBrush(kAlertBack);
  ::FillRect(item.hDC, &r, back);
  ::DeleteObject(back);
  const ::HFONT bold = BoldOf(FontOf(sb->native));
  const ::HGDIOBJ old = ::SelectObject(item.hDC, bold != nullptr ? bold : FontOf(sb->native));
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, RGB(255, 255, 255));
  const std::wstring text = FromCp1251(sb->status_shown[k].text);
  ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(item.hDC, old);
  if (bold != nullptr) ::DeleteObject(bold);
  return true;
}

void ForgetStatusBar(Control* sb) {
  if (sb->part_tips != nullptr) ::DestroyWindow(sb->part_tips);
  sb->part_tips = nullptr;
  sb->status_tips.clear();
}

}  // namespace detail

using namespace detail;

bool SetStatusText(HWND status_bar, std::string_view cp1251) {
  return OnGui(false, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return false;
    std::wstring text = FromCp1251(cp1251);
    if (text == status_bar->status_text) return true;
    status_bar->status_text = std::move(text);
    LayOutStatusParts(status_bar);
    return true;
  });
}

bool SetStatusParts(HWND status_bar, const std::vector<StatusPart>& parts) {
  return OnGui(false, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return false;
    if (parts == status_bar->status_parts) return true;
    status_bar->status_parts = parts;
    LayOutStatusParts(status_bar);
    return true;
  });
}

std::vector<StatusPart> GetStatusParts(HWND status_bar) {
  return OnGui(std::vector<StatusPart>{}, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return std::vector<StatusPart>{};
    return status_bar->status_parts;
  });
}

StatusView GetStatusView(HWND status_bar) {
  return OnGui(StatusView{}, [&] {
    StatusView v;
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return v;
    v.lines = status_bar->status_text.empty() ? 0 : status_bar->status_fit.lines;
    v.whole = status_bar->status_fit.whole;
    for (const ShownStatusPart& p : status_bar->status_shown) v.parts.push_back(p.text);
    return v;
  });
}

}  // namespace platform
