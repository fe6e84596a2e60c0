// platform/waterfall.h over the Win32 API. The strip keeps its rows as 32-bit pixels in
// a buffer made with the control, kColumns wide and kKeptRows high, newest row on top;
// a new row moves the older ones down by one. Painting stretches the rows into a DIB
// section of the control's size, lightens and outlines the band there, puts the caption
// (the window text) in the top right corner and copies the result to the screen. Also
// the main window's timers (WM_TIMER reaches the window procedure, ui_window.cpp).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <vector>

// Before the internal header: <windows.h> defines WM_TIMER as a macro.
#include "platform/waterfall.h"
#include "platform/waterfall_palette.h"

#include "platform/win32/ui_internal.h"

namespace platform {
namespace detail {
namespace {

constexpr int kColumns = 512;
constexpr int kKeptRows = 128;

constexpr std::uint32_t Pixel(int r, int g, int b) {
  return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);  // a DIB's BGRA, alpha 0
}

// A DIB's pixels are 0xRRGGBB with alpha 0, as the palette gives them.
std::uint32_t LevelColour(int v) { return WaterfallLevelRgb(v); }

constexpr std::uint32_t kBandLine = Pixel(255, 80, 80);

struct Waterfall {
  Control* control = nullptr;
  WaterfallScale scale;
  double band_low = 0;
  double band_high = 0;
  double click_hz = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::uint32_t> rows;  // kKeptRows x kColumns, top row newest
  // The back buffer, remade when the size changes.
  ::HBITMAP back = nullptr;
  std::uint32_t* back_bits = nullptr;
  int back_w = 0;
  int back_h = 0;

  ~Waterfall() {
    if (back != nullptr) ::DeleteObject(back);
  }

  int XOf(double hz, int width) const { return scale.XOf(hz, width); }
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

void VerticalLine(Waterfall& wf, int x, bool dashed) {
  if (x < 0 || x >= wf.back_w) return;
  for (int y = 0; y < wf.back_h; ++y)
    if (!dashed || (y / 3) % 2 == 0) wf.back_bits[static_cast<std::size_t>(y) * wf.back_w + x] = kBandLine;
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

  // Rows are one pixel high while there are enough of them.
  const int shown = std::min(kKeptRows, h);
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
  bmi.bmiHeader.biWidth = kColumns;
  bmi.bmiHeader.biHeight = -shown;  // the newest rows, top-down
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  ::SetStretchBltMode(mem, COLORONCOLOR);
  ::StretchDIBits(mem, 0, 0, w, h, 0, 0, kColumns, shown, wf.rows.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
  ::GdiFlush();

  if (wf.band_high > wf.band_low) {
    const int x0 = std::clamp(wf.XOf(wf.band_low, w), -1, w);
    const int x1 = std::clamp(wf.XOf(wf.band_high, w), -1, w);
    // The band lightened by a sixth towards white.
    for (int y = 0; y < h; ++y) {
      std::uint32_t* line = wf.back_bits + static_cast<std::size_t>(y) * w;
      for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
        std::uint32_t p = line[x], out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          const std::uint32_t c = (p >> shift) & 0xFF;
          out |= (c + (255 - c) * 40 / 255) << shift;
        }
        line[x] = out;
      }
    }
    VerticalLine(wf, x0, false);
    VerticalLine(wf, x1, false);
    VerticalLine(wf, wf.XOf((wf.band_low + wf.band_high) / 2, w), true);
  }

  const int n = ::GetWindowTextLengthW(hwnd);
  if (n > 0) {
    std::wstring caption(static_cast<std::size_t>(n) + 1, L'\0');
    caption.resize(static_cast<std::size_t>(std::max(0, ::GetWindowTextW(hwnd, caption.data(), n + 1))));
    const ::HGDIOBJ old_font = ::SelectObject(mem, State().font);
    ::RECT text{0, 0, 0, 0};
    ::DrawTextW(mem, caption.c_str(), static_cast<int>(caption.size()), &text, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    const int bw = text.right + 6;
    const int bh = text.bottom + 2;
    ::RECT box{w - bw - 2, 2, w - 2, 2 + bh};
    const ::HBRUSH dark = ::CreateSolidBrush(RGB(0, 0, 0));
    ::FillRect(mem, &box, dark);
    ::DeleteObject(dark);
    ::SetBkMode(mem, TRANSPARENT);
    ::SetTextColor(mem, RGB(255, 255, 255));
    ::DrawTextW(mem, caption.c_str(), static_cast<int>(caption.size()), &box,
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(mem, old_font);
  }

  ::BitBlt(target, 0, 0, w, h, mem, 0, 0, SRCCOPY);
  ::SelectObject(mem, old_bitmap);
  ::DeleteDC(mem);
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
      wf->click_hz = wf->scale.HzAt(static_cast<short>(LOWORD(l)), client.right);
      Notify(wf->control, WFN_CLICK);
      return 0;
    }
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
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WaterfallProc;
  wc.hInstance = instance;
  wc.hCursor = ::LoadCursorW(nullptr, IDC_CROSS);
  wc.lpszClassName = kWaterfallClass;
  return ::RegisterClassExW(&wc) != 0;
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
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
}

bool SetWaterfallBand(HWND waterfall, double low_hz, double high_hz) {
  return OnGui(false, [&] {
    Waterfall* wf = AsWaterfall(waterfall);
    if (wf == nullptr) return false;
    wf->band_low = low_hz;
    wf->band_high = high_hz;
    ::InvalidateRect(waterfall->native, nullptr, FALSE);
    return true;
  });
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
