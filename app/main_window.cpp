#include "app/main_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/device_menus.h"
#include "app/resources/resources.h"
#include "app/rig_settings.h"
#include "app/station_menus.h"
#include "audio/sound_status.h"
#include "link/archive.h"
#include "link/send_text.h"
#include "modem/olivia_snr.h"
#include "platform/system.h"
#include "platform/waterfall.h"
#include "station/station.h"
#include "text/cp1251_literal.h"

using namespace platform;
using namespace text::literals;

WindowLayout ComputeLayout(int client_w, int client_h, int status_h) {
  const int above = client_h - status_h;  // height above the status bar
  const int half = above / 2;
  const int button_h = std::max(4 * (half / 5), 20);
  const int button_top = (half - button_h) / 2;
  WindowLayout l;
  l.upper = {0, 0, client_w - 100, half - 4};
  l.lower = {0, half + 2, client_w - 100, half - 4};
  l.transmit = {client_w - 95, button_top, 90, button_h};
  l.archive = {client_w - 95, half + button_top, 90, button_h};
  return l;
}

ControlBox ComputeWaterfallBox(int client_w, int client_h, int status_h) {
  const int above = client_h - status_h;
  const int h = std::clamp(above / 2, 0, kWaterfallHeight);
  return {0, above - h, client_w, h};
}

std::string FrameStatusText(const FrameReport& report, unsigned mode) {
  unsigned char shown[4];
  ShowableCheckDigits(report.digits.data(), shown);
  char text[160];
  int n = std::snprintf(text, sizeof text, "CRC %04X %s %c%c%c%c %s", static_cast<unsigned>(report.crc),
                        report.match ? "=" : "!=", shown[0], shown[1], shown[2], shown[3], report.verdict());
  const double offset = report.receiver.frequency_offset_hz;
  const double snr_db = OliviaSnrDb(report.receiver.snr, mode);
  if (report.receiver.known() && std::isfinite(offset) && n > 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   %+.1f Гц"_cp1251, offset);
  // Above what the receiver can tell apart, the SNR is a lower limit
  // (Windows-1251 has no sign for "at least": ">=").
  if (std::isfinite(snr_db) && n > 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   SNR %s%+.1f дБ"_cp1251,
                       ReceiverSnrAtLeast(report.receiver.snr) ? ">= " : "", snr_db);
  // How the deep receiver got a frame through its check.
  if (report.match && n > 0 && n < static_cast<int>(sizeof text)) {
    if (report.from_repeat)
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   %s", "по повтору"_cp1251);
    else if (report.repaired > 0)
      std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   %s", "исправлено"_cp1251);
  }
  return text;
}

int IconIndex(std::int32_t PRD_R, std::int32_t PRM_R, std::int32_t USPESHNO) {
  if (PRD_R != 0) return 3;
  if (PRM_R != 0 && USPESHNO == 0) return 1;
  if (USPESHNO != 0) return 2;
  return 0;
}

MainWindow::MainWindow(Station& st) : st_(st) {
  if (const char* path = std::getenv("VESKOR_STATUS_LOG")) status_log_ = path;
}

HWND MainWindow::Create() {
  WindowSpec spec;
  spec.title = res::kWindowTitle;
  spec.x = st_.move_v[2].load();
  spec.y = st_.move_v[3].load();
  spec.width = kWindowWidth;
  spec.height = kWindowHeight;
  spec.menu = StationMenuBar(options);
  spec.proc = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return WndProc(h, m, w, l); };
  Glhwnd = CreateMainWindow(spec);
  if (Glhwnd != nullptr) {
    SetWindowIconSvg(Glhwnd, res::IconByName("ICON_0"));
    AddShortcut(Glhwnd, "Ctrl+Return", kCmdSend);
    AddShortcut(Glhwnd, "Ctrl+Enter", kCmdSend);
    AddShortcut(Glhwnd, "Esc", kCmdStop);
    AddShortcut(Glhwnd, "Ctrl+Q", kCmdExit);
  }
  return Glhwnd;
}

LRESULT MainWindow::WndProc(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_MOVE: {
      const RECT r = GetWindowRect(hwnd);
      st_.move_v[2].store(r.left);
      st_.move_v[3].store(r.top);
      StoreFrame(r);
      return 0;
    }
    case WM_SIZE:
      // The status bar has already docked itself at the bottom.
      StoreFrame(GetWindowRect(hwnd));
      LayOut(LoWord(static_cast<std::uintptr_t>(lParam)), HiWord(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = {kMinWidth, kMinHeight};
      info->ptMaxTrackSize = {kMaxWidth, kMaxHeight};
      return 0;
    }
    case WM_COMMAND:
      return OnCommand(hwnd, LoWord(wParam)) ? 1 : 0;
    case WM_TIMER:
      if (wParam == kTimerWaterfall) PollWaterfall();
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kTimerWaterfall);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void MainWindow::OnCreate(HWND hwnd) {
  hwndSb = CreateControl(hwnd, ControlKind::StatusBar, kIdStatusBar, 0, 0, 0, 0, "");
  hwndStEd1 = CreateControl(hwnd, ControlKind::Edit, kIdUpperPane, 0, 0, 200, 100, "");
  hwndStEd2 = CreateControl(hwnd, ControlKind::Edit, kIdLowerPane, 0, 104, 200, 100, "");
  hwndKn1 = CreateControl(hwnd, ControlKind::Button, kIdTransmit, 210, 10, 108, 24, res::kTransmitButton);
  hwndKn2 = CreateControl(hwnd, ControlKind::Button, kIdArchive, 210, 114, 108, 24, res::kArchiveButton);
  hwndWf = CreateWaterfall(hwnd, kIdWaterfall, 0, 0, 200, kWaterfallHeight, kWaterfallLowHz, kWaterfallHighHz);
  ShowBand();
  SetTimer(hwnd, kTimerWaterfall, kWaterfallPollMs);
  const int32_t left = st_.move_v[4].load();
  const int32_t top = st_.move_v[5].load();
  const int32_t right = st_.move_v[6].load();
  const int32_t bottom = st_.move_v[7].load();
  if (left != 0 || top != 0 || right != 0 || bottom != 0) {
    // Saved values are taken as they are; the differences wrap rather than overflow.
    const auto width = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    const auto height = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
    MoveWindow(hwnd, left, top, width, height);
  }
}

void MainWindow::StoreFrame(const RECT& r) {
  st_.move_v[4].store(r.left);
  st_.move_v[5].store(r.top);
  st_.move_v[6].store(r.right);
  st_.move_v[7].store(r.bottom);
}

void MainWindow::LayOut(int client_w, int client_h) {
  const RECT sb = GetWindowRect(hwndSb);
  const ControlBox strip = ComputeWaterfallBox(client_w, client_h, sb.bottom - sb.top);
  const WindowLayout l = ComputeLayout(client_w, client_h, sb.bottom - sb.top + strip.h);
  // Geometry goes to the window system as 16-bit unsigned values; a negative one (a
  // client area smaller than the status bar) becomes 0 rather than wrapping far away.
  const auto place = [](HWND control, const ControlBox& b) {
    const auto u16 = [](int v) { return std::clamp(v, 0, 0xFFFF); };
    MoveWindow(control, u16(b.x), u16(b.y), u16(b.w), u16(b.h));
  };
  place(hwndStEd1, l.upper);
  place(hwndStEd2, l.lower);
  place(hwndKn1, l.transmit);
  place(hwndKn2, l.archive);
  place(hwndWf, strip);
}

bool MainWindow::OnCommand(HWND hwnd, std::uint16_t id) {
  if (id >= kCmdInputDefault && id <= kCmdInputLast) {
    st_.InDECSW.store(id - kCmdInputFirstDevice);
    st_.move_v[1].store(id);
    return true;
  }
  if (id >= kCmdOutputDefault && id <= kCmdOutputLast) {
    st_.OutDECSW.store(id - kCmdOutputFirstDevice);
    st_.move_v[0].store(id);
    return true;
  }
  if (OnStationMenuCommand(id)) return true;
  switch (id) {
    case kCmdInputMenu:
      ShowPopupMenuIn(hwnd, st_);
      return true;
    case kCmdOutputMenu:
      ShowPopupMenuOut(hwnd, st_);
      return true;
    case kCmdExit:
      DestroyWindow(hwnd);
      return true;
    case kCmdRigMenu:
      if (EditRigSettings(hwnd, options) && on_keying_changed) on_keying_changed(options);
      return true;
    case kCmdHelp:
      MessageBox(nullptr, res::kHelpText, res::kHelpTitle, MessageBoxIcon::None);
      return true;
    case kCmdAuthor:
      MessageBox(nullptr, res::AuthorBoxText(ArchivePath(st_.HomeDirect)).c_str(), res::kAuthorTitle,
                 MessageBoxIcon::None);
      return true;
    case kIdLowerPane:
      // The link controller's own writes during a reception change nothing here.
      if (st_.USPESHNO.load() != 0 && st_.PRM_R.load() == 0) {
        st_.USPESHNO.store(0);
        Iconki();
      }
      return true;
    case kIdTransmit:
      ClearSuccess();
      // While sending the button is "Стоп".
      if (st_.PRD_R.load() != 0) {
        RequestStop();
        return true;
      }
      Transmit();
      return true;
    case kCmdSend:
      if (st_.PRD_R.load() == 0) {
        ClearSuccess();
        Transmit();
      }
      return true;
    case kCmdStop:
      RequestStop();
      return true;
    case kIdArchive:
      ClearSuccess();
      ShowArchiveView();
      return true;
    case kIdWaterfall:
      OnWaterfallClick();
      return true;
    default:
      return false;
  }
}

bool MainWindow::OnStationMenuCommand(std::uint16_t id) {
  if (!ApplyStationMenuCommand(id, options)) return false;
  ApplyStationOptions(st_, options);
  CheckStationMenu(Glhwnd, options);
  ShowBand();
  return true;
}

// The driver thread retunes both directions to the new centre between transmissions.
void MainWindow::OnWaterfallClick() {
  const double hz = WaterfallClickHz(hwndWf);
  if (!std::isfinite(hz)) return;
  options.centre_hz = std::clamp(static_cast<int>(std::lround(hz)), kMinCentreHz, kMaxCentreHz);
  ApplyStationOptions(st_, options);
  ShowBand();
}

void MainWindow::ShowBand() {
  const double half = ModeBandwidthHz(static_cast<unsigned>(options.mode)) / 2.0;
  SetWaterfallBand(hwndWf, options.centre_hz - half, options.centre_hz + half);
}

void MainWindow::PollWaterfall() {
  WaterfallRowRing& rows = st_.waterfall_rows;
  bool got = false;
  while (!rows.Empty()) {
    const WaterfallRow& row = rows.ReadSlot();
    AddWaterfallRow(hwndWf, row.level.data(), kWaterfallBins);
    recent_peaks_[peak_slot_] = row.peak_dbfs;
    peak_slot_ = (peak_slot_ + 1) % static_cast<int>(std::size(recent_peaks_));
    rows.Consume();
    got = true;
  }
  if (!got) return;
  const float peak = *std::max_element(std::begin(recent_peaks_), std::end(recent_peaks_));
  char caption[32];
  std::snprintf(caption, sizeof caption, "%.1f dBFS", static_cast<double>(peak));
  SetWindowText(hwndWf, caption);
}

void MainWindow::ShowFrameReport(const FrameReport& report) {
  if (!report.archived) return;
  SetStatusText(FrameStatusText(report, static_cast<unsigned>(st_.olivia_mode.load())).c_str());
}

void MainWindow::ClearSuccess() {
  if (st_.USPESHNO.load() != 0) {
    st_.USPESHNO.store(0);
    Iconki();
  }
}

// The desktop's opener gets the archive path as its one argument, with no shell in
// between, so any character of the directory name is safe. Without an opener the
// status bar says so.
void MainWindow::OpenArchive() {
  namefal = st_.HomeDirect + kPathSeparator + kArchiveFileName;
  if (!OpenWithDesktop(namefal)) SetStatusText(res::kArchiveOpenFailed);
}

void MainWindow::Iconki() {
  const int icon = IconIndex(st_.PRD_R.load(), st_.PRM_R.load(), st_.USPESHNO.load());
  SetWindowIconSvg(Glhwnd, res::Icon(icon));
  ShowTransmitButton();
}

void MainWindow::WindowPuts_PRM(const unsigned char* text) {
  for (const unsigned char* p = text; *p != 0; ++p) SendChar(hwndStEd2, *p);
}

void MainWindow::WindowPutsAll_PRM(const unsigned char* text) {
  SetWindowText(hwndStEd2, reinterpret_cast<const char*>(text));
}

void MainWindow::SetStatusText(const char* text) {
  if (!status_log_.empty()) {
    std::lock_guard<std::mutex> guard(status_log_lock_);
    std::ofstream(status_log_, std::ios::app | std::ios::binary) << text << '\n';
  }
  platform::SetStatusText(hwndSb, text);
}

void MainWindow::GetSendText(unsigned char* buffer, int limit) {
  if (limit <= 0) return;
  // The text was checked when sending was asked for; what was typed since gets its
  // stand-ins too, and a byte the code cannot carry is left out rather than counted
  // in the check value without going on the air.
  std::string text;
  for (const char c : MakeSendable(GetWindowText(hwndStEd1)).text)
    if (IsCarried(static_cast<unsigned char>(c))) text.push_back(c);
  const std::size_t n = std::min({text.size(), static_cast<std::size_t>(limit - 1), std::strlen(text.c_str())});
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

void MainWindow::FocusArchiveButton() { SetFocus(hwndKn2); }
