#include "app/main_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "app/archive_files.h"
#include "app/centre_choice.h"
#include "app/device_menus.h"
#include "app/resources/resources.h"
#include "app/rig_settings.h"
#include "app/settings.h"
#include "app/station_menus.h"
#include "audio/sound_status.h"
#include "link/archive.h"
#include "link/send_text.h"
#include "modem/mode_catalogue.h"
#include "platform/form_dialog.h"
#include "platform/system.h"
#include "platform/waterfall.h"
#include "text/cp1251_literal.h"

using namespace platform;
using namespace text::literals;

namespace {

// The layout's fixed sizes, pixels before the scale.
constexpr int kMargin = 4;       // around and between the panes, beside the buttons
constexpr int kSplitterH = 6;    // the bar between the panes and the waterfall
constexpr int kPaneBorder = 12;  // what a pane needs beyond its lines of text

int Px(int v, double scale) { return static_cast<int>(std::lround(v * scale)); }

// A pane's least height: two lines of text and its border.
int PaneMin(const LayoutMetrics& m) { return 2 * m.line_h + Px(kPaneBorder, m.scale); }
// The waterfall's least height: two lines of picture and the scale below them.
int WaterfallMin(const LayoutMetrics& m) { return 3 * m.line_h + Px(8, m.scale); }

// The height below the top margin that the panes, the splitter and the waterfall share.
int WorkHeight(int client_h, int status_h, const LayoutMetrics& m) {
  return std::max(0, client_h - status_h - Px(kMargin, m.scale));
}

}  // namespace

WindowLayout ComputeLayout(int client_w, int client_h, int status_h, const LayoutMetrics& m, double share) {
  const int margin = Px(kMargin, m.scale);
  const int splitter_h = Px(kSplitterH, m.scale);
  const int work = WorkHeight(client_h, status_h, m);
  // What the panes keep at least: their two lines and the gap between them.
  const int panes_min = 2 * PaneMin(m) + margin;
  const int wf_max = std::max(0, work - splitter_h - panes_min);
  const int wanted = static_cast<int>(std::lround(std::clamp(share, kMinWaterfallShare, kMaxWaterfallShare) * work));
  const int wf_h = std::min(std::max(wanted, WaterfallMin(m)), wf_max);
  const int panes_h = std::max(0, work - splitter_h - wf_h);
  const int pane_h = std::max(0, (panes_h - margin) / 2);

  const int column_w = m.button_w + 2 * margin;  // the buttons' column at the right
  const int pane_w = std::max(0, client_w - margin - column_w);
  const int button_h = std::min(2 * m.line_h + Px(10, m.scale), pane_h);

  WindowLayout l;
  l.upper = {margin, margin, pane_w, pane_h};
  l.lower = {margin, margin + pane_h + margin, pane_w, pane_h};
  l.transmit = {client_w - margin - m.button_w, l.upper.y, m.button_w, button_h};
  l.archive = {client_w - margin - m.button_w, l.lower.y, m.button_w, button_h};
  l.splitter = {0, margin + panes_h, client_w, splitter_h};
  l.waterfall = {0, l.splitter.y + splitter_h, client_w, wf_h};
  return l;
}

double WaterfallShareAt(int splitter_y, int client_h, int status_h, const LayoutMetrics& m) {
  const int work = WorkHeight(client_h, status_h, m);
  if (work <= 0) return kMinWaterfallShare;
  const int wf_h = client_h - status_h - (splitter_y + Px(kSplitterH, m.scale));
  return std::clamp(static_cast<double>(wf_h) / work, kMinWaterfallShare, kMaxWaterfallShare);
}

platform::POINT MinimumWindowSize(const LayoutMetrics& m) {
  // Two panes of two lines, the waterfall's least, the menu and status bars, a frame.
  const int w = std::max(Px(kMinWidth, m.scale), m.button_w + 20 * m.line_h);
  const int h = std::max(Px(kMinHeight, m.scale), 21 * m.line_h);
  return {w, h};
}

std::vector<platform::StatusPart> StationStatusParts(const StationOptions& options, bool on_air,
                                                     const std::string& input_device, const std::string& output_device) {
  char centre[48];
  std::snprintf(centre, sizeof centre, res::kCentreFormat, options.centre_hz);
  char centre_hz[32];
  std::snprintf(centre_hz, sizeof centre_hz, res::kPointerFormat, static_cast<double>(options.centre_hz));
  std::string keying = res::kKeyingNone;
  std::string keying_short = "VOX";
  if (options.ptt_method != "none") {
    keying_short = options.ptt_method;
    for (char& c : keying_short) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    char text[48];
    std::snprintf(text, sizeof text, res::kKeyingFormat, keying_short.c_str());
    keying = text;
  }
  const char* receiver = options.receiver == "classic" ? res::kReceiverClassic
                         : options.receiver == "deep" ? res::kReceiverDeep
                                                      : res::kReceiverBoth;
  const std::string dot = " \xB7 ";  // a middle dot between the pieces
  platform::StatusPart state;
  state.text = ModeName(static_cast<unsigned>(options.mode)) + dot + centre + dot + receiver + dot + keying;
  // Where the room is short: the mode, the centre and the keying alone.
  state.short_text = ModeName(static_cast<unsigned>(options.mode)) + dot + centre_hz + dot + keying_short;
  state.tip = std::string(res::kInputDeviceLabel) + input_device + "\n" + res::kOutputDeviceLabel + output_device;
  std::vector<platform::StatusPart> parts{state};
  if (on_air) parts.push_back(platform::StatusPart{res::kOnAir, std::string(), true, std::string()});
  return parts;
}

std::string FrameStatusText(const FrameReport& report) {
  unsigned char shown[4];
  ShowableCheckDigits(report.digits.data(), shown);
  char text[160];
  int n = std::snprintf(text, sizeof text, "CRC %04X %s %c%c%c%c %s", static_cast<unsigned>(report.crc),
                        report.match ? "=" : "!=", shown[0], shown[1], shown[2], shown[3], report.verdict());
  // A frame cut off before its check has no offset or SNR of its own (its record has none).
  if (std::isfinite(report.frequency_offset_hz) && n > 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   %+.1f Гц"_cp1251,
                       std::fabs(report.frequency_offset_hz) < 0.05 ? 0.0 : report.frequency_offset_hz);  // not -0.0
  // Above what the receiver can tell apart, the SNR is a lower limit
  // (Windows-1251 has no sign for "at least": ">=").
  if (std::isfinite(report.snr_db) && n > 0 && n < static_cast<int>(sizeof text))
    n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "   SNR %s%+.1f дБ"_cp1251,
                       report.snr_at_least ? ">= " : "", report.snr_db);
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
      events_(wiring.events),
      record_(record),
      data_folder_(std::move(data_folder)) {
  if (const char* path = std::getenv("VESKOR_STATUS_LOG")) status_log_ = path;
}

HWND MainWindow::Create() {
  WindowSpec spec;
  spec.title = res::kWindowTitle;
  spec.x = record_[2];
  spec.y = record_[3];
  spec.centred = record_[2] == kDefaultWindowPos || record_[3] == kDefaultWindowPos;
  spec.width = kWindowWidth;
  spec.height = kWindowHeight;
  // The device submenus list the server's devices as they are when they open.
  spec.menu = StationMenuBar(
      options, [this] { return InputDeviceMenu(ChosenInput(record_, options)); },
      [this] { return OutputDeviceMenu(ChosenOutput(record_, options)); });
  spec.proc = [this](HWND h, std::uint32_t m, WPARAM w, LPARAM l) { return WndProc(h, m, w, l); };
  main_window = CreateMainWindow(spec);
  if (main_window != nullptr) {
    SetWindowIconSvg(main_window, res::IconByName("ICON_0"));
    AddShortcut(main_window, "Ctrl+Return", kCmdSend);
    AddShortcut(main_window, "Ctrl+Enter", kCmdSend);
    AddShortcut(main_window, "Esc", kCmdStop);
    AddShortcut(main_window, "Ctrl+Q", kCmdExit);
    AddShortcut(main_window, "Ctrl+L", kIdArchive);
    AddShortcut(main_window, "Ctrl+T", kCmdTune);
    AddShortcut(main_window, "Ctrl+B", kCmdBandView);
    SetFocus(send_pane);
    // A window closed maximised opens maximised, over the normal frame it came back to.
    if (options.window_maximised) ShowWindowMaximised(main_window, true);
    follow_maximised_ = true;
  }
  return main_window;
}

void MainWindow::FollowMaximised(bool maximised) {
  if (!follow_maximised_ || maximised == options.window_maximised) return;
  options.window_maximised = maximised;
  SaveOptions();
}

LRESULT MainWindow::WndProc(HWND hwnd, std::uint32_t msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      OnCreate(hwnd);
      return 0;
    case WM_MOVE: {
      // init.ini keeps the normal frame, also while the window is maximised.
      const RECT r = GetNormalWindowRect(hwnd);
      record_[2] = r.left;
      record_[3] = r.top;
      StoreFrame(r);
      NoteGeometryChange();
      return 0;
    }
    case WM_SIZE:
      // The status bar has already docked itself at the bottom.
      StoreFrame(GetNormalWindowRect(hwnd));
      NoteGeometryChange();
      FollowMaximised(wParam == SIZE_MAXIMIZED);
      LayOut(LoWord(static_cast<std::uintptr_t>(lParam)), HiWord(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case WM_GETMINMAXINFO: {
      // A smallest size that keeps everything usable; no largest.
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize = MinimumWindowSize(Metrics());
      info->ptMaxTrackSize = {0, 0};
      return 0;
    }
    case WM_COMMAND:
      return OnCommand(hwnd, LoWord(wParam), HiWord(wParam)) ? 1 : 0;
    case WM_TIMER:
      if (wParam == kTimerWaterfall) {
        TakeStationEvents();
        TakeApiRequests();
        PollWaterfall();
        FollowTune();
        SaveGeometryWhenSettled();
        ForgetTransmitProblemWhenIdle();
        ShowTransmitButton();
        UpdateIcon();
        ShowStationState();
      }
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd, kTimerWaterfall);
      // As it is closed: kept in veskor.conf at exit.
      if (follow_maximised_) options.window_maximised = IsWindowMaximised(hwnd);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void MainWindow::OnCreate(HWND hwnd) {
  // Made in the order Tab goes through them: the upper pane, the button beside it, the
  // lower pane's button. The lower pane is read, not typed into: it takes no Tab.
  status_bar = CreateControl(hwnd, ControlKind::StatusBar, kIdStatusBar, 0, 0, 0, 0, "");
  send_pane = CreateControl(hwnd, ControlKind::Edit, kIdUpperPane, 0, 0, 200, 100, "");
  transmit_button = CreateControl(hwnd, ControlKind::Button, kIdTransmit, 210, 10, 108, 24, res::kTransmitButton);
  receive_pane = CreateControl(hwnd, ControlKind::ReadOnlyPane, kIdLowerPane, 0, 104, 200, 100, "");
  archive_button = CreateControl(hwnd, ControlKind::Button, kIdArchive, 210, 114, 108, 24, res::kArchiveButton);
  splitter = CreateControl(hwnd, ControlKind::Splitter, kIdSplitter, 0, 0, 200, 6, "");
  waterfall = CreateWaterfall(hwnd, kIdWaterfall, 0, 0, 200, 80, kWaterfallLowHz, kWaterfallHighHz);
  ShowBand();
  NoteDevices();
  ShowStationState();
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

LayoutMetrics MainWindow::Metrics() const {
  LayoutMetrics m;
  m.scale = PixelScale(main_window != nullptr ? main_window : status_bar);
  const TextSize line = MeasureText(send_pane, "Ag");
  if (line.h > 0) m.line_h = line.h;
  int widest = 0;
  for (const char* text : {res::kTransmitButton, res::kStopButton, res::kArchiveButton})
    widest = std::max(widest, MeasureText(transmit_button, text).w);
  m.button_w = std::max(static_cast<int>(std::lround(90 * m.scale)), widest + static_cast<int>(std::lround(32 * m.scale)));
  return m;
}

void MainWindow::LayOut(int client_w, int client_h) {
  client_w_ = client_w;
  client_h_ = client_h;
  const RECT sb = GetWindowRect(status_bar);
  const WindowLayout l = ComputeLayout(client_w, client_h, sb.bottom - sb.top, Metrics(), options.waterfall_share);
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
  place(splitter, l.splitter);
  place(waterfall, l.waterfall);
}

void MainWindow::OnSplitter(std::uint16_t code) {
  if (code == SPN_RELEASED) {
    SaveOptions();
    return;
  }
  if (code != SPN_DRAG) return;
  const RECT sb = GetWindowRect(status_bar);
  const double share = WaterfallShareAt(SplitterDragY(splitter), client_h_, sb.bottom - sb.top, Metrics());
  // Kept to three decimals, as veskor.conf writes it.
  options.waterfall_share = std::round(share * 1000.0) / 1000.0;
  LayOut(client_w_, client_h_);
}

bool MainWindow::OnCommand(HWND hwnd, std::uint16_t id, std::uint16_t code) {
  if (id >= kCmdInputDefault && id <= kCmdInputLast) {
    ChooseDevice(true, id);
    return true;
  }
  if (id >= kCmdOutputDefault && id <= kCmdOutputLast) {
    ChooseDevice(false, id);
    return true;
  }
  if (OnStationMenuCommand(id)) return true;
  switch (id) {
    case kCmdExit:
      DestroyWindow(hwnd);
      return true;
    case kCmdCentreForm:
      EditCentre(hwnd);
      return true;
    case kCmdApi:
      ToggleApi();
      return true;
    case kCmdRigMenu:
      if (EditRigSettings(hwnd, options)) {
        SaveOptions();
        if (on_keying_changed) on_keying_changed(options);
        ShowStationState();
        // A port that does not fit the way chosen is said now, not at the next transmission.
        if (const std::string problem = KeyingProblemText(options); !problem.empty()) SetStatusText(problem.c_str());
      }
      return true;
    case kCmdHelp:
      ShowTextWindow(main_window, res::kHelpText, res::kHelpTitle);
      return true;
    case kCmdAuthor:
      MessageBox(nullptr, res::AuthorBoxText(platform::NativePath(ArchivePath(data_folder_))).c_str(), res::kAuthorTitle,
                 MessageBoxIcon::None);
      return true;
    case kIdLowerPane:
      // The window's own writes of a received text, and anything during a reception,
      // change nothing here.
      if (!writing_receive_pane_ && flags_.last_frame_passed.load() != 0 && flags_.receiving.load() == 0) {
        flags_.last_frame_passed.store(0);
        UpdateIcon();
      }
      return true;
    case kIdTransmit:
      ClearSuccess();
      // While a transmission goes out the button is "Стоп".
      if (TransmissionGoingOut()) {
        RequestStop();
      } else {
        RequestSend();
      }
      // Typing goes on in the upper pane, not on the button.
      SetFocus(send_pane);
      return true;
    case kCmdSend:
      ClearSuccess();
      RequestSend();
      SetFocus(send_pane);
      return true;
    case kCmdStop:
      if (TuneActive()) {
        StopTune();
        return true;
      }
      RequestStop();
      return true;
    case kCmdTune:
      ToggleTune();
      return true;
    case kIdArchive:
      ClearSuccess();
      ShowArchiveView();
      return true;
    case kCmdBandView:
      ShowBandView();
      return true;
    case kIdWaterfall:
      if (code == WFN_POINTER)
        OnWaterfallPointer();
      else if (code == WFN_CLICK)
        OnWaterfallClick();
      return true;
    case kIdSplitter:
      OnSplitter(code);
      return true;
    default:
      return false;
  }
}

bool MainWindow::OnStationMenuCommand(std::uint16_t id) {
  if (!ApplyStationMenuCommand(id, options)) return false;
  // A wider mode may not fit at the centre: the centre moves, and says so.
  const bool centre_moved = FitCentreToMode(options);
  PublishSettings();
  SaveOptions();
  CheckStationMenu(main_window, options);
  ShowBand();
  ShowStationState();
  if (centre_moved) ShowCentre();
  return true;
}

// The driver thread retunes both directions to the new centre between transmissions:
// the signal goes out centred exactly there, and the receivers' offsets are from it.
void MainWindow::SetCentre(int hz) {
  options.centre_hz = hz;
  PublishSettings();
  SaveOptions();
  ShowBand();
  ShowStationState();
  ShowCentre();
}

void MainWindow::ShowCentre() {
  char text[64];
  std::snprintf(text, sizeof text, res::kCentreFormat, options.centre_hz);
  SetStatusText(text);
}

// A click on a signal's mark (or near it, within its band) picks that signal: its mode
// and centre; anywhere else it moves the centre alone.
void MainWindow::OnWaterfallClick() {
  if (PickMarkedSignal(WaterfallClickMark(waterfall))) return;
  const double hz = WaterfallClickHz(waterfall);
  if (!std::isfinite(hz)) return;
  SetCentre(FitCentre(hz, static_cast<unsigned>(options.mode)));
}

void MainWindow::EditCentre(HWND owner) {
  FormSpec form = CentreForm(options);
  if (!ShowFormDialog(owner, form)) return;
  int hz = 0;
  if (!ReadCentreForm(form, static_cast<unsigned>(options.mode), hz)) {
    SetStatusText(CentreRefusedText(static_cast<unsigned>(options.mode)).c_str());
    return;
  }
  SetCentre(hz);
}

void MainWindow::OnWaterfallPointer() {
  const double hz = WaterfallPointerHz(waterfall);
  char text[32] = "";
  if (std::isfinite(hz)) std::snprintf(text, sizeof text, res::kPointerFormat, hz);
  SetWaterfallPointerText(waterfall, text);
}

void MainWindow::ShowBand() {
  const double half = ModeBandwidthHz(static_cast<unsigned>(options.mode)) / 2.0;
  SetWaterfallBand(waterfall, options.centre_hz - half, options.centre_hz + half, res::kHertz);
}

void MainWindow::PollWaterfall() {
  FollowWaterfallOptions();
  WaterfallRowRing& rows = waterfall_;
  bool got = false;
  while (!rows.Empty()) {
    const WaterfallRow& row = rows.ReadSlot();
    if (contrast_.Add(row.level.data(), shown_row_.data())) AddWaterfallRow(waterfall, shown_row_.data(), kWaterfallBins);
    receive_level_.Add(row.peak_dbfs);
    rows.Consume();
    got = true;
  }
  if (!got) return;
  SetWaterfallLevel(waterfall, receive_level_.PeakDbfs(), receive_level_.Overload());
  SetWindowText(waterfall, receive_level_.Caption().c_str());
}

void MainWindow::FollowWaterfallOptions() {
  const WaterfallSpeed speed = options.waterfall_speed == "slow"   ? WaterfallSpeed::Slow
                               : options.waterfall_speed == "fast" ? WaterfallSpeed::Fast
                                                                   : WaterfallSpeed::Normal;
  const WaterfallContrastLevel contrast = options.waterfall_contrast == "low"    ? WaterfallContrastLevel::Low
                                          : options.waterfall_contrast == "high" ? WaterfallContrastLevel::High
                                                                                 : WaterfallContrastLevel::Normal;
  if (speed != contrast_.speed()) contrast_.SetSpeed(speed);
  if (contrast != contrast_.contrast()) contrast_.SetContrast(contrast);
}

bool MainWindow::OnAir() const {
  return flags_.transmitting.load() != 0 || tx_.running.load() != 0 || tx_.tuning.load() != 0 ||
         tx_.tune_requested.load() != 0 || sound_.ptt_keyed.load() != 0;
}

void MainWindow::ShowStationState() {
  SetStatusParts(status_bar, StationStatusParts(options, OnAir(), input_device_name_, output_device_name_));
}

void MainWindow::NoteDevices() {
  input_device_name_ = InputDeviceName(ChosenInput(record_, options));
  output_device_name_ = OutputDeviceName(ChosenOutput(record_, options));
}

// The device is kept by its id (veskor.conf) beside its menu id (init.ini): it stays
// chosen wherever the server lists it from now on.
void MainWindow::ChooseDevice(bool input, std::uint16_t id) {
  record_[input ? 1 : 0] = id;
  const DeviceIdentity device = input ? InputDeviceAt(id) : OutputDeviceAt(id);
  (input ? options.input_device : options.output_device) = device.id;
  (input ? options.input_device_name : options.output_device_name) = device.name_utf8;
  PublishSettings();
  SaveWindowSettings();
  SaveOptions();
  NoteDevices();
}

void MainWindow::ShowReceived(const std::string& text, bool append) {
  writing_receive_pane_ = true;
  if (append)
    AppendText(receive_pane, text);
  else
    SetWindowText(receive_pane, text);
  writing_receive_pane_ = false;
}

void MainWindow::ShowFrameReport(const FrameReport& report) {
  // The text as the frame record has it (repaired, or from a repeat, where it was).
  ShowReceived(report.text, false);
  SetStatusText(FrameStatusText(report).c_str());
}

void MainWindow::TakeStationEvents() {
  StationEvent e;
  while (events_.Pop(e)) OnStationEvent(e);
  RefreshBandView();
  if (const std::uint64_t dropped = events_.Dropped(); dropped != events_dropped_) {
    events_dropped_ = dropped;
    char text[128];
    std::snprintf(text, sizeof text, res::kEventsDroppedFormat, static_cast<unsigned long long>(dropped));
    SetStatusText(text);
  }
}

void MainWindow::OnStationEvent(const StationEvent& e) {
  switch (e.kind) {
    // Every signal heard goes to the band view and the waterfall; the lower pane and the
    // status bar show the frames heard at the station's own centre and mode alone.
    case StationEventKind::FrameStarted:
      NoteHeard(e);
      if (e.frame.at_centre) ShowReceived("", false);
      break;
    case StationEventKind::FrameText:
      NoteHeard(e);
      if (e.frame.at_centre) ShowReceived(e.text, true);
      break;
    case StationEventKind::Frame:
      NoteHeard(e);
      if (e.frame.at_centre) ShowFrameReport(e.frame);
      break;
    case StationEventKind::TransmitProgress: {
      // Once a stop is asked, its own text stays. A message shown a moment ago stays
      // too: the count comes back once it has been read.
      if (!TransmissionGoingOut() || MessageHeld()) break;
      char text[48];
      std::snprintf(text, sizeof text, res::kTransmitProgressFormat, e.count);
      showing_progress_ = true;
      SetStatusText(text);
      showing_progress_ = false;
      break;
    }
    case StationEventKind::Notice:
      if (e.notice == NoticeKind::TransmitProblem) transmit_problem_ = e.text;
      SetStatusText(e.text.c_str());
      break;
    case StationEventKind::TransmitStarted:
      // A new transmission: what was said before it gives way to its count at once.
      message_held_until_ = {};
      break;
    case StationEventKind::TransmitEnded:
    case StationEventKind::StateChanged:
      break;
  }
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
  // The centre the window shows is the one the station sends and receives on.
  FitCentreToMode(options);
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
  if (icon != icon_shown_) {
    icon_shown_ = icon;
    SetWindowIconSvg(main_window, res::Icon(icon));
  }
  ShowTransmitButton();
}

void MainWindow::SetStatusText(const char* text) {
  // Any text but the progress is a message: the progress does not replace it at once.
  if (!showing_progress_) message_held_until_ = std::chrono::steady_clock::now() + kStatusMessageHold;
  // A problem of the running transmission stays in view, and while messages wait their
  // turn every status text says how many.
  std::string with_note = text;
  if (!transmit_problem_.empty() && with_note.find(transmit_problem_) == std::string::npos)
    with_note += "   " + transmit_problem_;
  if (const std::size_t waiting = send_.Waiting(); waiting > 0 && with_note.find(res::kSendWaitingMark) == std::string::npos) {
    char note[64];
    std::snprintf(note, sizeof note, res::kWaitingNoteFormat, static_cast<int>(waiting));
    with_note += note;
  }
  if (!status_log_.empty()) std::ofstream(status_log_, std::ios::app | std::ios::binary) << with_note << '\n';
  platform::SetStatusText(status_bar, with_note);
}

bool MainWindow::MessageHeld() const { return std::chrono::steady_clock::now() < message_held_until_; }

void MainWindow::ForgetTransmitProblemWhenIdle() {
  if (flags_.transmitting.load() == 0) transmit_problem_.clear();
}
