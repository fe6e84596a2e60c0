// platform/waterfall.h over the Win32 API. The strip keeps its rows as 32-bit pixels in
// a buffer made with the control, kColumns wide and kWaterfallKeptRows high, newest row on
// top; a new row moves the older ones down by one. Painting stretches the rows shown into
// the picture of a DIB section of the control's size, outlines the band there (and
// shades it on the scale) and labels it, draws the marks of decoded signals, the receive level
// bar and the caption (the window text) in the top corner away from the band, the
// frequency scale below the picture and the pointer's line and label, and copies the
// result to the screen. Where things go is the arithmetic shared with the Qt backend
// (platform/waterfall_geometry.h). Also the main window's timers (WM_TIMER reaches the
// window procedure, ui_window.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Before the internal header: <windows.h> defines WM_TIMER as a macro.
#include "platform/waterfall.h"
#include "platform/waterfall_geometry.h"
#include "platform/waterfall_marks.h"
#include "platform/waterfall_palette.h"

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

namespace geometry = waterfall_geometry;

constexpr int kColumns = 512;
constexpr int kKeptRows = kWaterfallKeptRows;

constexpr std::uint32_t Pixel(int r, int g, int b) {
  return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);  // a DIB's BGRA, alpha 0
}

// A DIB's pixels are 0xRRGGBB with alpha 0, as the palette gives them.
std::uint32_t LevelColour(int v) { return WaterfallLevelRgb(v); }

constexpr std::uint32_t kBandLine = Pixel(255, 80, 80);
constexpr std::uint32_t kPointerLine = Pixel(220, 220, 220);
constexpr COLORREF kScaleBack = RGB(32, 32, 32);
constexpr COLORREF kScaleBand = RGB(70, 40, 40);  // the band on the scale
constexpr COLORREF kMinorTick = RGB(150, 150, 150);
constexpr COLORREF kLabelTick = RGB(255, 255, 255);  // a labelled tick; nothing else on its row is this white
constexpr COLORREF kScaleText = RGB(220, 220, 220);
constexpr COLORREF kPointerBack = RGB(0, 70, 160);
constexpr COLORREF kMarkPassed = RGB(0, 200, 0);
constexpr COLORREF kMarkFailed = RGB(230, 0, 0);
constexpr COLORREF kMarkOpen = RGB(255, 220, 40);  // a signal heard now

struct Waterfall {
  Control* control = nullptr;
  WaterfallScale scale;
  double band_low = 0;
  double band_high = 0;
  std::wstring unit;
  double click_hz = std::numeric_limits<double>::quiet_NaN();
  std::uint64_t click_mark = 0;
  int pointer_x = -1;  // the pointer's column while it is over the picture
  bool tracking_leave = false;
  std::wstring pointer_text;
  double level_dbfs = std::numeric_limits<double>::quiet_NaN();  // the receive level bar; NaN: none
  bool overload = false;
  std::vector<std::uint32_t> rows;  // kKeptRows x kColumns, top row newest
  long long rows_added = 0;
  waterfall_marks::Marks marks;
  // The back buffer, remade when the size changes.
  ::HBITMAP back = nullptr;
  std::uint32_t* back_bits = nullptr;
  int back_w = 0;
  int back_h = 0;

  ~Waterfall() {
    if (back != nullptr) ::DeleteObject(back);
  }

  int XOf(double hz, int width) const {
    return static_cast<int>(std::lround(geometry::XOfHz(hz, scale.low_hz, scale.high_hz, width)));
  }
};

std::map<Control*, std::unique_ptr<Waterfall>>& Waterfalls() {
  static std::map<Control*, std::unique_ptr<Waterfall>> all;
  return all;
}

Waterfall* AsWaterfall(HWND hwnd) {
  if (!Alive(hwnd) || hwnd->kind != Control::Kind::Waterfall) return nullptr;
  const auto it = Waterfalls().find(hwnd);
  return it == Waterfalls().end() ? nullptr : it->second.get();
}

Waterfall* OfNative(::HWND native) { return reinterpret_cast<Waterfall*>(::GetWindowLongPtrW(native, GWLP_USERDATA)); }

// The height of a line of the layer's font.
int LineHeight(::HDC dc) {
  const ::HGDIOBJ old = ::SelectObject(dc, State().font);
  ::TEXTMETRICW tm{};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  return static_cast<int>(tm.tmHeight);
}

// The scale's height: a line of text below the ticks.
int ScaleHeight(::HWND hwnd) {
  const ::HDC dc = ::GetDC(hwnd);
  if (dc == nullptr) return 0;
  const int h = LineHeight(dc) + 8;
  ::ReleaseDC(hwnd, dc);
  return h;
}

int PictureHeight(::HWND hwnd) {
  ::RECT client{};
  ::GetClientRect(hwnd, &client);
  return std::max(0, static_cast<int>(client.bottom) - ScaleHeight(hwnd));
}

bool EnsureBack(Waterfall& wf, ::HDC dc, int w, int h) {
  if (wf.back != nullptr && wf.back_w == w && wf.back_h == h) return true;
  if (wf.back != nullptr) ::DeleteObject(wf.back);
  wf.back = nullptr;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = w;
  bmi.bmiHeader.biHeight = -h;  // top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  wf.back = ::CreateDIBSection(dc, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
  wf.back_bits = static_cast<std::uint32_t*>(bits);
  wf.back_w = w;
  wf.back_h = h;
  return wf.back != nullptr;
}

// A vertical line through the picture's rows [0, rows), every other three pixels when dashed.
void VerticalLine(Waterfall& wf, int x, int rows, std::uint32_t colour, bool dashed) {
  if (x < 0 || x >= wf.back_w) return;
  for (int y = 0; y < std::min(rows, wf.back_h); ++y)
    if (!dashed || (y / 3) % 2 == 0) wf.back_bits[static_cast<std::size_t>(y) * wf.back_w + x] = colour;
}

void Fill(::HDC dc, const ::RECT& r, COLORREF colour) {
  const ::HBRUSH brush = ::CreateSolidBrush(colour);
  ::FillRect(dc, &r, brush);
  ::DeleteObject(brush);
}

int TextWidth(::HDC dc, const std::wstring& text) {
  ::SIZE size{};
  ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return static_cast<int>(size.cx);
}

void Text(::HDC dc, const std::wstring& text, ::RECT box, COLORREF colour, UINT align) {
  ::SetTextColor(dc, colour);
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, align | DT_SINGLELINE | DT_NOPREFIX);
}

// A short white text on a dark box with its top left at (x, y); the box.
::RECT Label(::HDC dc, const std::wstring& text, int x, int y, int line_h) {
  const ::RECT box{x, y, x + TextWidth(dc, text) + 6, y + line_h + 2};
  Fill(dc, box, RGB(0, 0, 0));
  Text(dc, text, box, RGB(255, 255, 255), DT_CENTER | DT_VCENTER);
  return box;
}

std::wstring Number(double hz) { return std::to_wstring(std::lround(hz)); }

// Ticks on the scale's top edge, the labelled ones longer, their labels below.
void PaintScale(Waterfall& wf, ::HDC dc, int w, int top, int h) {
  if (h <= top) return;
  Fill(dc, ::RECT{0, top, w, h}, kScaleBack);
  // The band shaded on the scale, not over the picture: inside it a weak signal shows as
  // it is.
  if (wf.band_high > wf.band_low) {
    const int x0 = std::clamp(wf.XOf(wf.band_low, w), 0, w), x1 = std::clamp(wf.XOf(wf.band_high, w), 0, w);
    Fill(dc, ::RECT{x0, top, std::max(x0 + 1, x1), h}, kScaleBand);
  }
  const double low = wf.scale.low_hz, high = wf.scale.high_hz;
  const geometry::ScaleSteps steps = geometry::ChooseScaleSteps(low, high, w, TextWidth(dc, L"0000"), 10);
  for (double hz = std::ceil(low / steps.minor_hz) * steps.minor_hz; hz <= high; hz += steps.minor_hz) {
    const int x = geometry::ColumnOfHz(hz, low, high, w);
    const bool labelled = std::fmod(hz, steps.label_hz) == 0.0;
    Fill(dc, ::RECT{x, top, x + 1, top + (labelled ? 6 : 3)}, labelled ? kLabelTick : kMinorTick);
    if (!labelled) continue;
    const std::wstring text = Number(hz);
    const int tw = TextWidth(dc, text);
    if (x - tw / 2 < 0 || x + tw - tw / 2 > w) continue;  // a label cut by an edge is left out
    Text(dc, text, ::RECT{x - tw / 2, top + 6, x - tw / 2 + tw, h}, kScaleText, DT_CENTER | DT_TOP);
  }
}

// The receive level bar and its overload box, then the caption (the window text), on one
// black box in the top corner away from the band (left out where neither has room).
void PaintCaption(::HWND hwnd, const Waterfall& wf, ::HDC dc, int w, int line_h, int band_left, int band_right) {
  std::wstring caption;
  if (const int n = ::GetWindowTextLengthW(hwnd); n > 0) {
    caption.assign(static_cast<std::size_t>(n) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, caption.data(), n + 1))));
  }
  const bool bar = std::isfinite(wf.level_dbfs);
  if (!bar && caption.empty()) return;
  const int bar_w = bar ? 8 * TextWidth(dc, L"0") : 0;
  const int mark_w = bar ? std::max(4, line_h / 2) : 0;
  const int text_w = caption.empty() ? 0 : TextWidth(dc, caption);
  const int box_w = 6 + (bar ? bar_w + 2 + mark_w : 0) + (bar && text_w > 0 ? 4 : 0) + text_w;
  const int x = geometry::CaptionX(w, box_w, band_left, band_right, 2);
  if (x < 0) return;
  const ::RECT box{x, 2, x + box_w, 2 + line_h + 2};
  Fill(dc, box, RGB(0, 0, 0));
  int at = x + 3;
  if (bar) {
    const int top = box.top + 3;
    const int bottom = std::max(top + 1, static_cast<int>(box.bottom) - 3);
    const int filled = geometry::LevelBarFill(wf.level_dbfs, bar_w);
    constexpr COLORREF kZones[] = {RGB(40, 200, 40), RGB(230, 200, 0), RGB(230, 30, 30)};
    for (int i = 0; i < bar_w; ++i)
      Fill(dc, ::RECT{at + i, top, at + i + 1, bottom}, i < filled ? kZones[geometry::LevelBarZone(i, bar_w)] : RGB(60, 60, 60));
    at += bar_w + 2;
    Fill(dc, ::RECT{at, top, at + mark_w, bottom}, wf.overload ? RGB(255, 0, 0) : RGB(60, 60, 60));
    at += mark_w + 4;
  }
  if (text_w > 0) Text(dc, caption, ::RECT{at, box.top, at + text_w, box.bottom}, RGB(255, 255, 255), DT_LEFT | DT_VCENTER);
}

// The signals heard, where and when: those under way (`open`) as a bar from where each
// began to the newest row with a square head there, or those decoded as a diamond on the
// row each ended (its bar gone).
void PaintMarks(const Waterfall& wf, ::HDC dc, int w, int picture_h, int shown, bool open) {
  const ::HRGN picture_clip = ::CreateRectRgn(0, 0, w, picture_h);
  ::SelectClipRgn(dc, picture_clip);
  const ::HGDIOBJ old_pen = ::SelectObject(dc, ::GetStockObject(BLACK_PEN));
  const ::HBRUSH passed = ::CreateSolidBrush(kMarkPassed);
  const ::HBRUSH failed = ::CreateSolidBrush(kMarkFailed);
  for (const waterfall_marks::Mark& m : wf.marks.all()) {
    const waterfall_marks::MarkRows rows = wf.marks.RowsOf(m, wf.rows_added - 1, shown, picture_h);
    if (!rows.shown || (m.kind == WaterfallMarkKind::Open) != open) continue;
    const int x = wf.XOf(m.hz, w);
    if (m.kind == WaterfallMarkKind::Open) {
      Fill(dc, ::RECT{x - 3, rows.y_top, x + 4, rows.y_bottom + 1}, RGB(0, 0, 0));
      Fill(dc, ::RECT{x - 2, rows.y_top, x + 3, rows.y_bottom + 1}, kMarkOpen);
      Fill(dc, ::RECT{x - 5, rows.y_top, x + 6, rows.y_top + 11}, RGB(0, 0, 0));
      Fill(dc, ::RECT{x - 4, rows.y_top + 1, x + 5, rows.y_top + 10}, kMarkOpen);
      continue;
    }
    const int y = rows.y_top;
    const ::POINT diamond[] = {{x, y - 5}, {x + 5, y}, {x, y + 5}, {x - 5, y}};
    const ::HGDIOBJ old_brush = ::SelectObject(dc, m.kind == WaterfallMarkKind::Passed ? passed : failed);
    ::Polygon(dc, diamond, 4);
    ::SelectObject(dc, old_brush);
  }
  ::SelectObject(dc, old_pen);
  ::DeleteObject(passed);
  ::DeleteObject(failed);
  ::SelectClipRgn(dc, nullptr);
  ::DeleteObject(picture_clip);
}

void Paint(::HWND hwnd, Waterfall& wf, ::HDC target) {
  ::RECT client{};
  ::GetClientRect(hwnd, &client);
  const int w = client.right;
  const int h = client.bottom;
  if (w <= 0 || h <= 0) return;
  const ::HDC mem = ::CreateCompatibleDC(target);
  if (!EnsureBack(wf, target, w, h)) {
    ::DeleteDC(mem);
    return;
  }
  const ::HGDIOBJ old_bitmap = ::SelectObject(mem, wf.back);
  const ::HGDIOBJ old_font = ::SelectObject(mem, State().font);
  ::SetBkMode(mem, TRANSPARENT);
  const int line_h = LineHeight(mem);
  const int picture_h = std::max(0, h - (line_h + 8));
  const int shown = geometry::RowsShown(picture_h, kKeptRows);

  // One row a pixel row, or squeezed so that kWaterfallMinRowsShown are in view.
  if (picture_h > 0) {
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = kColumns;
    bmi.bmiHeader.biHeight = -shown;  // the newest rows, top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    ::SetStretchBltMode(mem, COLORONCOLOR);
    ::StretchDIBits(mem, 0, 0, w, picture_h, 0, 0, kColumns, shown, wf.rows.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
  }
  ::GdiFlush();

  // The band, and the extent of its labels, which the caption keeps clear of.
  int band_left = w, band_right = 0;
  if (wf.band_high > wf.band_low) {
    const int x0 = std::clamp(wf.XOf(wf.band_low, w), -1, w);
    const int x1 = std::clamp(wf.XOf(wf.band_high, w), -1, w);
    const int xc = wf.XOf((wf.band_low + wf.band_high) / 2, w);
    VerticalLine(wf, x0, picture_h, kBandLine, false);
    VerticalLine(wf, x1, picture_h, kBandLine, false);
    VerticalLine(wf, xc, picture_h, kBandLine, true);
    // The signals under way below the labels, which stay readable over them.
    PaintMarks(wf, mem, w, picture_h, shown, true);
    const std::wstring centre = Number((wf.band_low + wf.band_high) / 2) + (wf.unit.empty() ? L"" : L" " + wf.unit);
    const std::wstring low = Number(wf.band_low);
    const std::wstring high = Number(wf.band_high);
    const geometry::BandLabels places = geometry::PlaceBandLabels(
        x0, x1, xc, TextWidth(mem, centre) + 6, TextWidth(mem, low) + 6, TextWidth(mem, high) + 6, 2);
    Label(mem, centre, places.centre_x, 2, line_h);
    if (places.low_shown) Label(mem, low, places.low_x, 2, line_h);
    if (places.high_shown) Label(mem, high, places.high_x, 2, line_h);
    band_left = places.left;
    band_right = places.right;
  } else {
    PaintMarks(wf, mem, w, picture_h, shown, true);
  }

  PaintMarks(wf, mem, w, picture_h, shown, false);

  PaintCaption(hwnd, wf, mem, w, line_h, band_left, band_right);

  PaintScale(wf, mem, w, picture_h, h);
  if (wf.pointer_x >= 0 && wf.pointer_x < w) {
    ::GdiFlush();
    VerticalLine(wf, wf.pointer_x, picture_h, kPointerLine, true);
    if (!wf.pointer_text.empty()) {
      const int tw = TextWidth(mem, wf.pointer_text) + 8;
      const int x = std::clamp(wf.pointer_x - tw / 2, 0, std::max(0, w - tw));
      const ::RECT box{x, picture_h, x + tw, h};
      Fill(mem, box, kPointerBack);
      Text(mem, wf.pointer_text, box, RGB(255, 255, 255), DT_CENTER | DT_VCENTER);
    }
  }

  ::BitBlt(target, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, old_font);
  ::SelectObject(mem, old_bitmap);
  ::DeleteDC(mem);
}

// The pointer moved to column x (-1: it left); the window procedure is told.
void MovePointer(Waterfall& wf, ::HWND hwnd, int x) {
  if (x == wf.pointer_x) return;
  wf.pointer_x = x;
  ::InvalidateRect(hwnd, nullptr, FALSE);
  Notify(wf.control, WFN_POINTER);
}

LRESULT CALLBACK WaterfallProc(::HWND hwnd, UINT msg, ::WPARAM w, ::LPARAM l) {
  Waterfall* wf = OfNative(hwnd);
  switch (msg) {
    case WM_NCCREATE:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<::CREATESTRUCTW*>(l)->lpCreateParams));
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      ::PAINTSTRUCT ps{};
      const ::HDC dc = ::BeginPaint(hwnd, &ps);
      if (wf != nullptr) Paint(hwnd, *wf, dc);
      ::EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      if (wf != nullptr) Paint(hwnd, *wf, reinterpret_cast<::HDC>(w));
      return 0;
    case WM_SETTEXT: {
      const LRESULT r = ::DefWindowProcW(hwnd, msg, w, l);
      ::InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
    case WM_SIZE:
      ::InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_LBUTTONDOWN: {
      ::RECT client{};
      ::GetClientRect(hwnd, &client);
      if (wf == nullptr || client.right <= 0) return 0;
      wf->click_hz =
          geometry::HzOfColumn(static_cast<short>(LOWORD(l)), wf->scale.low_hz, wf->scale.high_hz, client.right);
      const int picture_h = PictureHeight(hwnd);
      wf->click_mark = wf->marks.Pick(wf->click_hz, static_cast<short>(HIWORD(l)),
                                      (wf->scale.high_hz - wf->scale.low_hz) / client.right, wf->rows_added - 1,
                                      geometry::RowsShown(picture_h, kKeptRows), picture_h);
      Notify(wf->control, WFN_CLICK);
      return 0;
    }
    case WM_MOUSEMOVE: {
      ::RECT client{};
      ::GetClientRect(hwnd, &client);
      if (wf == nullptr || client.right <= 0) return 0;
      if (!wf->tracking_leave) {
        TRACKMOUSEEVENT track{};
        track.cbSize = sizeof track;
        track.dwFlags = TME_LEAVE;
        track.hwndTrack = hwnd;
        wf->tracking_leave = ::TrackMouseEvent(&track) != FALSE;
      }
      MovePointer(*wf, hwnd, std::clamp<int>(static_cast<short>(LOWORD(l)), 0, client.right - 1));
      return 0;
    }
    case WM_MOUSELEAVE:
      if (wf == nullptr) return 0;
      wf->tracking_leave = false;
      MovePointer(*wf, hwnd, -1);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      if (wf != nullptr) Waterfalls().erase(wf->control);
      break;
    default:
      break;
  }
  return ::DefWindowProcW(hwnd, msg, w, l);
}

}  // namespace

bool RegisterWaterfallClass(::HINSTANCE instance) {
  return RegisterControlClass(instance, kWaterfallClass, WaterfallProc, IDC_CROSS);
}

HWND NewWaterfall(HWND parent, std::uint16_t id, int x, int y, int w, int h, WaterfallScale scale) {
  Control* c = AddWaterfall(State().controls, parent, id, scale.low_hz, scale.high_hz);
  if (c == nullptr) return nullptr;
  auto wf = std::make_unique<Waterfall>();
  wf->control = c;
  wf->scale = scale;
  wf->rows.assign(static_cast<std::size_t>(kColumns) * kKeptRows, LevelColour(0));
  Waterfall* state = wf.get();
  Waterfalls()[c] = std::move(wf);
  c->native = ::CreateWindowExW(0, kWaterfallClass, L"", WS_CHILD | WS_VISIBLE, x, y, std::max(0, w), std::max(0, h),
                                parent->native, reinterpret_cast<::HMENU>(static_cast<std::uintptr_t>(id)),
                                State().instance, state);
  if (c->native == nullptr) {
    c->destroyed = true;
    Waterfalls().erase(c);
    return nullptr;
  }
  return c;
}

}  // namespace detail

using namespace detail;

bool AddWaterfallRow(HWND waterfall, const std::uint8_t* levels, int count) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr || !WaterfallLevelsValid(levels)) return false;
    if (count <= 0) return true;
    std::uint32_t* top = wf->rows.data();
    std::memmove(top + kColumns, top, sizeof(std::uint32_t) * kColumns * (kKeptRows - 1));
    // Each column shows the level at its centre.
    for (int i = 0; i < kColumns; ++i) {
      const auto at = static_cast<int>((static_cast<long long>(2 * i + 1) * count) / (2 * kColumns));
      top[i] = LevelColour(levels[std::clamp(at, 0, count - 1)]);
    }
    ++wf->rows_added;
    wf->marks.Forget(wf->rows_added - 1, kKeptRows);
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz, std::string_view unit) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr) return false;
    wf->band_low = low_hz;
    wf->band_high = high_hz;
    wf->unit = FromCp1251(unit);
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

bool SetWaterfallLevel(HWND waterfall, double dbfs, bool overload) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr) return false;
    wf->level_dbfs = dbfs;
    wf->overload = overload;
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

bool MarkWaterfall(HWND waterfall, double hz, bool passed) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr || !std::isfinite(hz)) return false;
    WaterfallSignalMark mark;
    mark.hz = hz;
    mark.kind = passed ? WaterfallMarkKind::Passed : WaterfallMarkKind::Failed;
    wf->marks.Add(mark, wf->rows_added - 1);
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

bool MarkWaterfallSignal(HWND waterfall, const WaterfallSignalMark& mark) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr || mark.key == 0 || !std::isfinite(mark.hz) || !std::isfinite(mark.width_hz) ||
        mark.width_hz < 0)
      return false;
    wf->marks.Add(mark, wf->rows_added - 1);
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

std::uint64_t WaterfallClickMark(HWND waterfall) {
  return OnGui(std::uint64_t{0}, [&] {
    const Waterfall* wf = AsWaterfall(waterfall);
    return wf == nullptr ? std::uint64_t{0} : wf->click_mark;
  });
}

double WaterfallPointerHz(HWND waterfall) {
  return OnGui(std::numeric_limits<double>::quiet_NaN(), [&] {
    const Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr || wf->pointer_x < 0) return std::numeric_limits<double>::quiet_NaN();
    ::RECT client{};
    ::GetClientRect(waterfall->native, &client);
    return geometry::HzOfColumn(wf->pointer_x, wf->scale.low_hz, wf->scale.high_hz, client.right);
  });
}

bool SetWaterfallPointerText(HWND waterfall, std::string_view cp1251) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr) return false;
    wf->pointer_text = FromCp1251(cp1251);
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

int WaterfallColumnOfHz(HWND waterfall, double hz) {
  return OnGui(0, [&] {
    const Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr) return 0;
    ::RECT client{};
    ::GetClientRect(waterfall->native, &client);
    return geometry::ColumnOfHz(hz, wf->scale.low_hz, wf->scale.high_hz, client.right);
  });
}

int WaterfallPictureHeight(HWND waterfall) {
  return OnGui(0, [&] { return AsWaterfall(waterfall) == nullptr ? 0 : PictureHeight(waterfall->native); });
}

double WaterfallClickHz(HWND waterfall) {
  return OnGui(std::numeric_limits<double>::quiet_NaN(), [&] {
    const Waterfall* wf = AsWaterfall(waterfall);
    return wf == nullptr ? std::numeric_limits<double>::quiet_NaN() : wf->click_hz;
  });
}

bool SetTimer(HWND main, std::uint16_t id, unsigned ms) {
  return OnGui(false, [&] {
    if (!IsMainWindow(main)) return false;
    return ::SetTimer(main->native, id, std::clamp(ms, static_cast<unsigned>(USER_TIMER_MINIMUM), 1u << 30), nullptr) != 0;
  });
}

bool KillTimer(HWND main, std::uint16_t id) {
  return OnGui(false, [&] { return IsMainWindow(main) && ::KillTimer(main->native, id) != 0; });
}

}  // namespace platform
