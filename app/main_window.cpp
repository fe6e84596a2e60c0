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
#include "app/settings.h"
#include "app/station_menus.h"
#include "audio/sound_status.h"
#include "link/archive.h"
#include "link/send_text.h"
#include "modem/mode_catalogue.h"
#include "platform/system.h"
#include "platform/waterfall.h"
#include "text/cp1251_literal.h"

using namespace platform;
using namespace text::literals;

WindowLayout ComputeLayout(int client_w, int client_h, int status_h, double scale) {
  const auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
  const int above = client_h - status_h;  // height above the status bar
  const int half = above / 2;
  const int button_h = std::max(4 * (half / 5), px(20));
  const int button_top = (half - button_h) / 2;
  WindowLayout l;
  l.upper = {0, 0, client_w - px(100), half - px(4)};
  l.lower = {0, half + px(2), client_w - px(100), half - px(4)};
  l.transmit = {client_w - px(95), button_top, px(90), button_h};
  l.archive = {client_w - px(95), half + button_top, px(90), button_h};
  return l;
}

ControlBox ComputeWaterfallBox(int client_w, int client_h, int status_h, double scale) {
  const int above = client_h - status_h;
  const int panes = static_cast<int>(std::lround(2 * kPaneMinHeight * scale));
  const int h = std::clamp(std::min(above / 2, above - panes), 0, static_cast<int>(std::lround(kWaterfallHeight * scale)));
  return {0, above - h, client_w, h};
}

std::string FrameStatusText(const FrameReport& report, unsigned mode) {
  unsigned char shown[4];
  ShowableCheckDigits(report.digits.data(), shown);
  char text[160];
  int n = std::snprintf(text, sizeof text, "CRC %04X %s %c%c%c%c %s", static_cast<unsigned>(report.crc),
                        report.match ? "=" : "!=", shown[0], shown[1], shown[2], shown[3], report.verdict());
  // A frame cut off before its check has no offset or SNR of its own: the
  // receiver's latest reading may be of noise, or of another signal.
  const double offset = report.cut() ? NAN : report.receiver.frequency_offset_hz;
  const double snr_db = report.cut() ? NAN : ModeSnrDb(report.receiver.snr, mode);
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

int IconIndex(std::int32_t transmitting, std::int32_t receiving, std::int32_t last_frame_passed) {
  if (transmitting != 0) return 3;
  if (receiving != 0 && last_frame_passed == 0) return 1;
  if (last_frame_passed != 0) return 2;
  return 0;
}

MainWindow::MainWindow(const WindowWiring& wiring, SettingsValues& record, std::string data_folder)
    : flags_(wiring.flags),
      send_(wiring.send),
      tx_(wiring.tx),
      sound_(wiring.sound),
      waterfall_(wiring.waterfall),
      settings_(wiring.settings),
      record_(record),
      data_folder_(std::move(data_folder)) {
  if (const char* path = std::getenv("VESKOR_STATUS_LOG")) status_log_ = path;
}

HWND MainWindow::Create() {
  WindowSpec spec;
  spec.title = res::kWindowTitle;
  spec.x = record_[2];
  spec.y = record_[3];
  spec.width = kWindowWidth;
  spec.height = kWindowHeight;
  spec.menu = StationMenuBar(options);
  spec.proc = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return WndProc(h, m, w, l); };
  main_window = CreateMainWindow(spec);
  if (main_window != nullptr) {
    SetWindowIconSvg(main_window, res::IconByName("ICON_0"));
    AddShortcut(main_window, "Ctrl+Return", kCmdSend);
    AddShortcut(main_window, "Ctrl+Enter", kCmdSend);
    AddShortcut(main_window, "Esc", kCmdStop);
    AddShortcut(main_window, "Ctrl+Q", kCmdExit);
  }
  return main_window;
}

LRESULT MainWindow::WndProc(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_MOVE: {
      const RECT r = GetWindowRect(hwnd);
      record_[2] = r.left;
      record_[3] = r.top;
      StoreFrame(r);
      NoteGeometryChange();
      return 0;
    }
    case WM_SIZE:
      // The status bar has already docked itself at the bottom.
      StoreFrame(GetWindowRect(hwnd));
      NoteGeometryChange();
      LayOut(LoWord(static_cast<std::uintptr_t>(lParam)), HiWord(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      const double scale = PixelScale(hwnd);
      const auto px = [scale](int v) { return static_cast<int32_t>(std::lround(v * scale)); };
      info->ptMinTrackSize = {px(kMinWidth), px(kMinHeight)};
      info->ptMaxTrackSize = {px(kMaxWidth), px(kMaxHeight)};
      return 0;
    }
    case WM_COMMAND:
      return OnCommand(hwnd, LoWord(wParam)) ? 1 : 0;
    case WM_TIMER:
      if (wParam == kTimerWaterfall) {
        PollWaterfall();
        SendWaitingWhenFree();
        SaveGeometryWhenSettled();
        ForgetTransmitProblemWhenIdle();
        ShowTransmitButton();
      }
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
  status_bar = CreateControl(hwnd, ControlKind::StatusBar, kIdStatusBar, 0, 0, 0, 0, "");
  send_pane = CreateControl(hwnd, ControlKind::Edit, kIdUpperPane, 0, 0, 200, 100, "");
  receive_pane = CreateControl(hwnd, ControlKind::Edit, kIdLowerPane, 0, 104, 200, 100, "");
  transmit_button = CreateControl(hwnd, ControlKind::Button, kIdTransmit, 210, 10, 108, 24, res::kTransmitButton);
  archive_button = CreateControl(hwnd, ControlKind::Button, kIdArchive, 210, 114, 108, 24, res::kArchiveButton);
  waterfall = CreateWaterfall(hwnd, kIdWaterfall, 0, 0, 200, kWaterfallHeight, kWaterfallLowHz, kWaterfallHighHz);
  ShowBand();
  SetTimer(hwnd, kTimerWaterfall, kWaterfallPollMs);
  const int32_t left = record_[4];
  const int32_t top = record_[5];
  const int32_t right = record_[6];
  const int32_t bottom = record_[7];
  if (left != 0 || top != 0 || right != 0 || bottom != 0) {
    // Saved values are taken as they are; the differences wrap rather than overflow.
    const auto width = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
    const auto height = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
    MoveWindow(hwnd, left, top, width, height);
  }
}

void MainWindow::StoreFrame(const RECT& r) {
  record_[4] = r.left;
  record_[5] = r.top;
  record_[6] = r.right;
  record_[7] = r.bottom;
}

void MainWindow::LayOut(int client_w, int client_h) {
  const RECT sb = GetWindowRect(status_bar);
  const double scale = PixelScale(status_bar);  // the layout's pixels on this window's monitor
  const ControlBox strip = ComputeWaterfallBox(client_w, client_h, sb.bottom - sb.top, scale);
  const WindowLayout l = ComputeLayout(client_w, client_h, sb.bottom - sb.top + strip.h, scale);
  // Geometry goes to the window system as 16-bit unsigned values; a negative one (a
  // client area smaller than the status bar) becomes 0 rather than wrapping far away.
  const auto place = [](HWND control, const ControlBox& b) {
    const auto u16 = [](int v) { return std::clamp(v, 0, 0xFFFF); };
    MoveWindow(control, u16(b.x), u16(b.y), u16(b.w), u16(b.h));
  };
  place(send_pane, l.upper);
  place(receive_pane, l.lower);
  place(transmit_button, l.transmit);
  place(archive_button, l.archive);
  place(waterfall, strip);
}

bool MainWindow::OnCommand(HWND hwnd, std::uint16_t id) {
  if (id >= kCmdInputDefault && id <= kCmdInputLast) {
    record_[1] = id;
    PublishSettings();
    SaveWindowSettings();
    return true;
  }
  if (id >= kCmdOutputDefault && id <= kCmdOutputLast) {
    record_[0] = id;
    PublishSettings();
    SaveWindowSettings();
    return true;
  }
  if (OnStationMenuCommand(id)) return true;
  switch (id) {
    case kCmdInputMenu:
      ShowPopupMenuIn(hwnd, record_[1]);
      return true;
    case kCmdOutputMenu:
      ShowPopupMenuOut(hwnd, record_[0]);
      return true;
    case kCmdExit:
      DestroyWindow(hwnd);
      return true;
    case kCmdRigMenu:
      if (EditRigSettings(hwnd, options)) {
        SaveOptions();
        if (on_keying_changed) on_keying_changed(options);
      }
      return true;
    case kCmdHelp:
      MessageBox(nullptr, res::kHelpText, res::kHelpTitle, MessageBoxIcon::None);
      return true;
    case kCmdAuthor:
      MessageBox(nullptr, res::AuthorBoxText(platform::NativePath(ArchivePath(data_folder_))).c_str(), res::kAuthorTitle,
                 MessageBoxIcon::None);
      return true;
    case kIdLowerPane:
      // The link controller's own writes during a reception change nothing here.
      if (flags_.last_frame_passed.load() != 0 && flags_.receiving.load() == 0) {
        flags_.last_frame_passed.store(0);
        UpdateIcon();
      }
      return true;
    case kIdTransmit:
      ClearSuccess();
      // While a transmission goes out the button is "Стоп".
      if (TransmissionGoingOut()) {
        RequestStop();
        return true;
      }
      RequestSend();
      return true;
    case kCmdSend:
      ClearSuccess();
      RequestSend();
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
  PublishSettings();
  SaveOptions();
  CheckStationMenu(main_window, options);
  ShowBand();
  return true;
}

// The driver thread retunes both directions to the new centre between transmissions.
void MainWindow::OnWaterfallClick() {
  const double hz = WaterfallClickHz(waterfall);
  if (!std::isfinite(hz)) return;
  options.centre_hz = std::clamp(static_cast<int>(std::lround(hz)), kMinCentreHz, kMaxCentreHz);
  PublishSettings();
  SaveOptions();
  ShowBand();
}

void MainWindow::ShowBand() {
  const double half = ModeBandwidthHz(static_cast<unsigned>(options.mode)) / 2.0;
  SetWaterfallBand(waterfall, options.centre_hz - half, options.centre_hz + half);
}

void MainWindow::PollWaterfall() {
  WaterfallRowRing& rows = waterfall_;
  bool got = false;
  while (!rows.Empty()) {
    const WaterfallRow& row = rows.ReadSlot();
    AddWaterfallRow(waterfall, row.level.data(), kWaterfallBins);
    recent_peaks_[peak_slot_] = row.peak_dbfs;
    peak_slot_ = (peak_slot_ + 1) % static_cast<int>(std::size(recent_peaks_));
    rows.Consume();
    got = true;
  }
  if (!got) return;
  const float peak = *std::max_element(std::begin(recent_peaks_), std::end(recent_peaks_));
  char caption[32];
  std::snprintf(caption, sizeof caption, "%.1f dBFS", static_cast<double>(peak));
  SetWindowText(waterfall, caption);
}

void MainWindow::ShowFrameReport(const FrameReport& report) {
  if (!report.archived) return;
  SetStatusText(FrameStatusText(report, settings_.Latest()->mode_number).c_str());
}

// Every change is on the disk at once, so a crash or a kill loses none of it.
bool MainWindow::SaveOptions() {
  if (options_path.empty()) return true;
  if (WriteStationOptions(options_path, options)) return true;
  SetStatusText(res::SettingsNotWrittenText(options_path).c_str());
  return false;
}

bool MainWindow::SaveWindowSettings() {
  geometry_changed_ = false;
  if (settings_path.empty()) return true;
  if (WriteSettings(record_, settings_path)) return true;
  SetStatusText(res::SettingsNotWrittenText(settings_path).c_str());
  return false;
}

void MainWindow::NoteGeometryChange() {
  geometry_changed_ = true;
  geometry_changed_at_ = std::chrono::steady_clock::now();
}

// A drag sends many moves: the record is written once the window has stayed put.
void MainWindow::SaveGeometryWhenSettled() {
  constexpr auto kSettle = std::chrono::milliseconds(500);
  if (geometry_changed_ && std::chrono::steady_clock::now() - geometry_changed_at_ >= kSettle) SaveWindowSettings();
}

void MainWindow::PublishSettings() {
  const DeviceChoice devices = DeriveDevices(record_);
  settings_.Publish(SettingsOf(options, devices.input, devices.output));
}

void MainWindow::ClearSuccess() {
  if (flags_.last_frame_passed.load() != 0) {
    flags_.last_frame_passed.store(0);
    UpdateIcon();
  }
}

void MainWindow::UpdateIcon() {
  const int icon = IconIndex(flags_.transmitting.load(), flags_.receiving.load(), flags_.last_frame_passed.load());
  SetWindowIconSvg(main_window, res::Icon(icon));
  ShowTransmitButton();
}

void MainWindow::AppendReceivedText(const unsigned char* text) {
  for (const unsigned char* p = text; *p != 0; ++p) SendChar(receive_pane, *p);
}

void MainWindow::SetReceivedText(const unsigned char* text) {
  SetWindowText(receive_pane, reinterpret_cast<const char*>(text));
}

void MainWindow::SetStatusText(const char* text) {
  // A problem of the running transmission stays in view, and while a message waits its
  // turn every status text says so, whoever writes it.
  std::string with_note = text;
  {
    std::lock_guard<std::mutex> guard(transmit_problem_lock_);
    if (!transmit_problem_.empty() && with_note != transmit_problem_ &&
        with_note.find(transmit_problem_) == std::string::npos)
      with_note += "   " + transmit_problem_;
  }
  if (has_waiting_.load() && std::strcmp(text, res::kSendWaiting) != 0) with_note += res::kWaitingNote;
  text = with_note.c_str();
  if (!status_log_.empty()) {
    std::lock_guard<std::mutex> guard(status_log_lock_);
    std::ofstream(status_log_, std::ios::app | std::ios::binary) << text << '\n';
  }
  platform::SetStatusText(status_bar, text);
}

void MainWindow::ShowTransmitProblem(const char* text) {
  {
    std::lock_guard<std::mutex> guard(transmit_problem_lock_);
    transmit_problem_ = text;
  }
  SetStatusText(text);
}

void MainWindow::ForgetTransmitProblemWhenIdle() {
  if (flags_.transmitting.load() != 0) return;
  std::lock_guard<std::mutex> guard(transmit_problem_lock_);
  transmit_problem_.clear();
}
