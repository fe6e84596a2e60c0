// The main window: its window procedure, the layout of its panes and buttons, the window
// icon that follows the flags, and what it shows of the station's events (taken from a
// queue of its own on the GUI thread: no other thread ever waits for the window).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/command_ids.h"
#include "app/heard_signals.h"
#include "app/settings.h"
#include "app/station_options.h"
#include "app/receive_level.h"
#include "app/waterfall_contrast.h"
#include "core/event_hub.h"
#include "link/frame_report.h"
#include "platform/ui.h"
#include "station/link_flags.h"
#include "station/send_queue.h"
#include "station/sound_lines.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"
#include "station/waterfall_rows.h"

class ApiControl;

// What the window shares with the station's threads, each with the threads it connects.
struct WindowWiring {
  LinkFlags& flags;             // the station's state (the core's), read for the icon and the button
  SendQueue& send;              // the messages to send, to the link thread
  TransmitPath& tx;             // the stop request to the playback thread; whether a transmission runs
  const SoundLines& sound;      // from the sound threads: whether there is output
  WaterfallRowRing& waterfall;  // from the driver thread
  SettingsBoard& settings;      // the operator's choices, to the driver, link and playback threads
  ListenerQueue& events;        // the station's events for the window, taken on the GUI thread
};

// Device menu ids: kCmdInputDefault / kCmdOutputDefault and first + k for
// device k (station/device_numbers.h), up to these.
inline constexpr std::uint16_t kCmdInputLast = kCmdInputLastDevice;
inline constexpr std::uint16_t kCmdOutputLast = kCmdOutputLastDevice;

// The timer that feeds the waterfall and keeps the state in view.
inline constexpr std::uint16_t kTimerWaterfall = 1;
inline constexpr unsigned kWaterfallPollMs = 100;

// A status text other than the progress of a transmission (an error, a refusal, a
// verdict) stays in view this long before the progress, which comes every tick, takes
// the bar again.
inline constexpr std::chrono::milliseconds kStatusMessageHold{5000};

// Outer size of the main window, pixels of the layout (times platform::PixelScale): the
// smallest, and the size of a first start (centred on the screen). No largest.
inline constexpr int kMinWidth = 480;
inline constexpr int kMinHeight = 360;
inline constexpr int kWindowWidth = 720;
inline constexpr int kWindowHeight = 480;

struct ControlBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ControlBox&) const = default;
};

struct WindowLayout {
  ControlBox upper, lower, transmit, archive, splitter, waterfall;
};

// What the layout measures of the window: the pixel scale (platform::PixelScale: 1.5
// at 144 DPI), the height of a line of the panes' text and the width the buttons'
// texts need, in the window's own pixels.
struct LayoutMetrics {
  double scale = 1.0;
  int line_h = 16;
  int button_w = 90;
};

// Places the controls in a client area of w x h whose bottom status_h pixels belong to
// the status bar. Above it, from the top: the two panes, one above the other with the
// buttons in a column at their right (each button beside its pane, as wide as the
// texts need and a little over two lines high, never higher than its pane); the
// splitter bar; the waterfall across the whole width. The waterfall takes `share` of
// the height below the top margin, but never so much that a pane is left less than two
// lines, nor so little that it is lower than two lines and its scale; a window too low
// for both keeps the panes' two lines first. Every fixed size is times metrics.scale.
WindowLayout ComputeLayout(int client_w, int client_h, int status_h, const LayoutMetrics& metrics, double share);

// The waterfall share a drag of the splitter to `splitter_y` gives in that area (the
// inverse of ComputeLayout, before its bounds), within kMin..kMaxWaterfallShare.
double WaterfallShareAt(int splitter_y, int client_h, int status_h, const LayoutMetrics& metrics);

// The smallest outer size of the window for these metrics: kMinWidth x kMinHeight
// (times the scale), more where a larger text needs it.
platform::POINT MinimumWindowSize(const LayoutMetrics& metrics);

// The permanent part of the status bar: the mode ("8/1000"), the centre, the receiver
// and the keying method, with the devices in use on hover; and, while the transceiver
// is keyed or a transmission or the tune carrier goes out, "ПЕРЕДАЧА" in red.
std::vector<platform::StatusPart> StationStatusParts(const StationOptions& options, bool on_air,
                                                     const std::string& input_device, const std::string& output_device);


// The status bar's text for a received frame: the check value, the digits and the verdict
// in words, the frequency offset (Hz) and the SNR (dB in 2500 Hz) of its receiver when
// known, all from its own record. Windows-1251.
std::string FrameStatusText(const FrameReport& report);

// A row of the band view: time UTC of its frame's start ("14:02:11"), centre (whole Hz),
// mode ("8/1000"), SNR ("+3.5", ">= +25.0" for a lower limit; empty while its frame is
// open), verdict ("Приём…" while open, "Успешно", "Ошибка") and the text on one line.
// Windows-1251.
std::vector<std::string> BandViewCells(const HeardSignal& signal);

// The window icon for the flags: 3 transmitting, 1 receiving, 2 last check passed, 0 idle.
int IconIndex(std::int32_t transmitting, std::int32_t receiving, std::int32_t last_frame_passed);

class MainWindow final {
 public:
  // What the layout measures of the window now (its pixel scale, line and button sizes).
  LayoutMetrics Metrics() const;
  // `record` is the settings record of init.ini (GUI thread); `data_folder` holds the
  // settings files and the archive.
  MainWindow(const WindowWiring& wiring, SettingsValues& record, std::string data_folder);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window "Veskor", kWindowWidth x kWindowHeight, at the position in
  // record[2..3] (centred on the screen when none is saved; moved to the frame rectangle
  // in record[4..7] when one is saved, and maximised over it when options say it was)
  // with the globe as its icon. Sets main_window; nullptr when no window could be made.
  platform::HWND Create();

  platform::LRESULT WndProc(platform::HWND hwnd, std::uint32_t msg, platform::WPARAM wParam,
                            platform::LPARAM lParam);

  // The icon for the station's flags (GUI thread).
  void UpdateIcon();
  // The status bar's text (GUI thread), with a problem of the running transmission and
  // the count of waiting messages added.
  void SetStatusText(const char* text);
  // Takes every event the station has for the window and shows it (GUI thread; every
  // timer tick).
  void TakeStationEvents();

  // Publishes the operator's choices (options and the record's devices) to the threads.
  void PublishSettings();
  // The folder of the settings files and the archive.
  const std::string& data_folder() const { return data_folder_; }

  // A received frame's record: its text in the lower pane and its status text
  // (FrameStatusText) (GUI thread).
  void ShowFrameReport(const FrameReport& report);

  // What the station hears, signal by signal (the band view's rows).
  const HeardSignals& heard() const { return heard_; }

  platform::HWND main_window = nullptr;     // the main window
  platform::HWND status_bar = nullptr;     // status bar
  platform::HWND send_pane = nullptr;  // upper pane: the message to send
  platform::HWND receive_pane = nullptr;  // lower pane: the message received
  platform::HWND transmit_button = nullptr;    // "Передать"
  platform::HWND archive_button = nullptr;    // "Архив"
  platform::HWND waterfall = nullptr;     // the waterfall strip
  platform::HWND splitter = nullptr;      // the bar between the panes and the waterfall
  std::string opened_archive_path;                 // the archive path last handed to the opener
  // The second settings file's values (GUI thread); read at start-up, written whenever
  // they change. A change the station must follow also goes through ApplyStationOptions.
  StationOptions options;
  // Where the two settings files live (set before Create; empty: not written).
  std::string settings_path;
  std::string options_path;
  // Writes init.ini / veskor.conf now; a failure is said in the status bar.
  bool SaveWindowSettings();
  bool SaveOptions();
  // Called on the GUI thread after the keying form changed `options`.
  std::function<void(const StationOptions&)> on_keying_changed;
  // The local API (main_window_api.cpp), when the program runs one: started and stopped
  // with options.api, its `set` requests applied on the timer as menu choices are.
  ApiControl* api_control = nullptr;
  // Starts or stops the API as options.api says, and says so in the status bar.
  void FollowApiChoice();

 private:
  void OnCreate(platform::HWND hwnd);
  void StoreFrame(const platform::RECT& r);
  // Whether the window is maximised goes to veskor.conf as the operator changes it, once
  // the window has its first state.
  void FollowMaximised(bool maximised);
  bool follow_maximised_ = false;
  void LayOut(int client_w, int client_h);
  int client_w_ = 0;  // the client size of the latest WM_SIZE
  int client_h_ = 0;
  // The splitter was dragged: the share follows; kept in veskor.conf once let go.
  void OnSplitter(std::uint16_t code);
  bool OnCommand(platform::HWND hwnd, std::uint16_t id, std::uint16_t code);
  void ClearSuccess();
  // The window was moved or sized: init.ini is written once it has stayed put a while.
  void NoteGeometryChange();
  void SaveGeometryWhenSettled();
  bool geometry_changed_ = false;
  std::chrono::steady_clock::time_point geometry_changed_at_{};
  void OpenArchive();
  // The waterfall: rows taken from the station at every timer tick and made into lines
  // of picture at the speed and contrast chosen, the receive level (peak dBFS over the
  // last second, and an overload) as its bar and caption, the band of the mode and centre.
  void PollWaterfall();
  void FollowWaterfallOptions();
  void ShowBand();
  // The centre chosen by a click or typed ("Центр…"): published, kept, shown.
  void SetCentre(int hz);
  void ShowCentre();
  void EditCentre(platform::HWND owner);
  void OnWaterfallClick();
  void OnWaterfallPointer();
  bool OnStationMenuCommand(std::uint16_t id);
  void ToggleApi();
  // Applies the `set` requests the API took since the last tick.
  void TakeApiRequests();
  WaterfallContrast contrast_;
  ReceiveLevel receive_level_;
  std::array<std::uint8_t, kWaterfallBins> shown_row_{};
  // The permanent part of the status bar, kept up to date at every timer tick.
  void ShowStationState();
  bool OnAir() const;
  void NoteDevices();  // the names of the devices in use, for the state's hint
  // A device menu's item `id` chosen: the record's menu id, and the device's id and name
  // in the options.
  void ChooseDevice(bool input, std::uint16_t id);
  std::string input_device_name_;
  std::string output_device_name_;
  void OnStationEvent(const StationEvent& e);
  // Writes the lower pane for the station (a frame's text): its change notices are the
  // window's own, not the operator's.
  void ShowReceived(const std::string& text, bool append);
  bool writing_receive_pane_ = false;
  int icon_shown_ = -1;
  std::uint64_t events_dropped_ = 0;  // the window's events the station dropped, as last said

  // The tune carrier: Ctrl+T or its menu item starts it while nothing is sent, and stops
  // it; Esc stops it; the playback thread ends it after its longest time.
  void ToggleTune();
  bool TuneActive() const;
  void StopTune();
  void FollowTune();
  bool tune_shown_ = false;  // its start was said in the status bar and its end not yet

  // Sending and stopping (main_window_send.cpp). A press of "Передать" or
  // Ctrl+Enter takes the upper pane's text as it is then and queues it: it goes at
  // once when the station is free, else after the messages before it, in order; a
  // press that cannot be honoured says why in the status bar.
  void RequestSend();
  // Puts the stand-ins into the upper pane and returns the text to send, or
  // nothing (status text naming the character, or saying the pane is empty).
  std::optional<std::string> PrepareSendText();
  // Esc / "Стоп": ends the transmission going out and drops the waiting messages.
  void RequestStop();
  // A transmission is going out and no stop was asked: the button reads "Стоп".
  bool TransmissionGoingOut() const;
  // Sending, finishing or asked: a new message must wait.
  bool StationBusy() const;
  // "Стоп" on the transmit button while a transmission goes out, else "Передать".
  void ShowTransmitButton();
  int button_shows_stop_ = -1;

  // The archive view (main_window_archive.cpp).
  void ShowArchiveView();

  // The band view and the signals' marks on the waterfall (main_window_band.cpp). Every
  // frame event goes to heard_ and to the waterfall's marks; the open view gets the rows
  // anew after the events of a tick that changed them.
  void ShowBandView();
  void NoteHeard(const StationEvent& e);
  void RefreshBandView();
  // A row of the band view, or a mark on the waterfall, picked: the station's mode and
  // centre go to that signal's (the mode as its menu item sets it, the centre fitted to
  // it), said in the status bar.
  void PickHeardRow(std::uint64_t row);
  bool PickMarkedSignal(std::uint64_t mark);
  void PickSignal(unsigned mode, double hz);
  HeardSignals heard_;
  bool heard_changed_ = false;

  LinkFlags& flags_;
  SendQueue& send_;
  TransmitPath& tx_;
  const SoundLines& sound_;
  WaterfallRowRing& waterfall_;
  SettingsBoard& settings_;
  ListenerQueue& events_;
  SettingsValues& record_;
  const std::string data_folder_;
  // Tests read the status bar from here: with VESKOR_STATUS_LOG set, every text
  // shown there is also appended to that file, one a line (Windows-1251).
  std::string status_log_;
  // Until then a status text stays against the progress (kStatusMessageHold); the
  // text being shown is the progress.
  std::chrono::steady_clock::time_point message_held_until_{};
  bool showing_progress_ = false;
  bool MessageHeld() const;
  // A problem of the running transmission, kept after every status text until it ends.
  std::string transmit_problem_;
  void ForgetTransmitProblemWhenIdle();
};
