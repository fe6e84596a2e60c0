// The status bar's permanent parts over the common controls' status bar: the text in
// part 0, which takes what the other parts leave; each permanent part as wide as its
// text with some padding, right of it. A part's tip is a tool of a tooltip window of the
// bar's own, its rectangle following the part; an alert part is owner-drawn, white on red.
#include <algorithm>
#include <string>

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

constexpr int kPartPadding = 12;  // around a part's text, both sides together
constexpr COLORREF kAlertBack = RGB(200, 0, 0);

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
  ::SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  return static_cast<int>(size.cx);
}

// The tooltip window of a bar's parts, made when first needed; line breaks in tips show
// as line breaks once a maximum width is set.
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

// The parts' texts and tips put into the bar (their widths: LayOutStatusParts).
void ApplyParts(Control* sb) {
  RemoveTips(sb);
  LayOutStatusParts(sb);
  const auto& parts = sb->status_parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const std::wstring text = FromCp1251(parts[i].text);
    if (parts[i].alert) {
      // Owner-drawn: lParam is what WM_DRAWITEM gets as itemData, the part's index.
      ::SendMessageW(sb->native, SB_SETTEXTW, static_cast<::WPARAM>(index | SBT_OWNERDRAW),
                     static_cast<::LPARAM>(i));
    } else {
      ::SendMessageW(sb->native, SB_SETTEXTW, static_cast<::WPARAM>(index), reinterpret_cast<::LPARAM>(text.c_str()));
    }
    if (parts[i].tip.empty()) continue;
    const ::HWND tips = TipsOf(sb);
    if (tips == nullptr) continue;
    std::wstring tip = FromCp1251(parts[i].tip);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = sb->native;
    tool.uId = static_cast<UINT_PTR>(index);
    tool.lpszText = tip.data();
    ::SendMessageW(sb->native, SB_GETRECT, static_cast<::WPARAM>(index), reinterpret_cast<::LPARAM>(&tool.rect));
    ::SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<::LPARAM>(&tool));
  }
}

}  // namespace

void LayOutStatusParts(Control* sb) {
  if (!Alive(sb) || sb->kind != Control::Kind::StatusBar) return;
  const auto& parts = sb->status_parts;
  ::RECT client{};
  ::GetClientRect(sb->native, &client);
  const ::HFONT font = FontOf(sb->native);
  const ::HFONT bold = BoldOf(font);
  const ::HDC dc = ::GetDC(sb->native);
  std::vector<int> widths;
  int total = 0;
  for (const StatusPart& p : parts) {
    const int w = TextWidth(dc, p.alert && bold != nullptr ? bold : font, FromCp1251(p.text)) + kPartPadding;
    widths.push_back(w);
    total += w;
  }
  ::ReleaseDC(sb->native, dc);
  if (bold != nullptr) ::DeleteObject(bold);
  // Right edges; the last part reaches the grip.
  const int grip = ::GetSystemMetrics(SM_CXVSCROLL);
  std::vector<int> edges;
  int right = std::max(0, static_cast<int>(client.right) - grip - total);
  edges.push_back(right);
  for (int w : widths) {
    right += w;
    edges.push_back(right);
  }
  if (parts.empty()) edges.back() = -1;
  ::SendMessageW(sb->native, SB_SETPARTS, edges.size(), reinterpret_cast<::LPARAM>(edges.data()));
  if (sb->part_tips == nullptr) return;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = sb->native;
    tool.uId = i + 1;
    ::SendMessageW(sb->native, SB_GETRECT, i + 1, reinterpret_cast<::LPARAM>(&tool.rect));
    ::SendMessageW(sb->part_tips, TTM_NEWTOOLRECTW, 0, reinterpret_cast<::LPARAM>(&tool));
  }
}

bool DrawStatusPart(const ::DRAWITEMSTRUCT& item) {
  Control* sb = FromNative(item.hwndItem);
  if (!Alive(sb) || sb->kind != Control::Kind::StatusBar) return false;
  const auto index = static_cast<std::size_t>(item.itemData);
  if (index >= sb->status_parts.size()) return false;
  const StatusPart& part = sb->status_parts[index];
  ::RECT r = item.rcItem;
  const ::HBRUSH back = ::CreateSolidBrush(kAlertBack);
  ::FillRect(item.hDC, &r, back);
  ::DeleteObject(back);
  const ::HFONT bold = BoldOf(FontOf(sb->native));
  const ::HGDIOBJ old = ::SelectObject(item.hDC, bold != nullptr ? bold : FontOf(sb->native));
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, RGB(255, 255, 255));
  const std::wstring text = FromCp1251(part.text);
  ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  ::SelectObject(item.hDC, old);
  if (bold != nullptr) ::DeleteObject(bold);
  return true;
}

void ForgetStatusBar(Control* sb) {
  if (sb->part_tips != nullptr) ::DestroyWindow(sb->part_tips);
  sb->part_tips = nullptr;
}

}  // namespace detail

using namespace detail;

bool SetStatusParts(HWND status_bar, const std::vector<StatusPart>& parts) {
  return OnGui(false, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return false;
    if (parts == status_bar->status_parts) return true;
    status_bar->status_parts = parts;
    ApplyParts(status_bar);
    return true;
  });
}

std::vector<StatusPart> GetStatusParts(HWND status_bar) {
  return OnGui(std::vector<StatusPart>{}, [&] {
    if (!Alive(status_bar) || status_bar->kind != Control::Kind::StatusBar) return std::vector<StatusPart>{};
    return status_bar->status_parts;
  });
}

}  // namespace platform
