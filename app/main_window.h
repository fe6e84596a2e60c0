// The main window: its window procedure, the layout of its panes and buttons, the window
// icon that follows the flags, and the window operations the link controller uses.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/station_options.h"
#include "link/frame_report.h"
#include "link/link_window.h"
#include "platform/ui.h"
#include "station/link_flags.h"
#include "station/sound_lines.h"
#include "station/station_settings.h"
#include "station/transmit_path.h"
#include "station/waterfall_rows.h"

// What the window shares with the station's threads, each with the threads it connects.
struct WindowWiring {
  LinkFlags& flags;             // with the link thread (and the driver, which reads them)
  SendSlot& send;               // the text of a request, to the link thread
  TransmitPath& tx;             // the stop request to the playback thread; whether a transmission runs
  const SoundLines& sound;      // from the sound threads: whether there is output
  WaterfallRowRing& waterfall;  // from the driver thread
  SettingsBoard& settings;      // the operator's choices, to the driver, link and playback threads
};

// Control and command ids.
inline constexpr std::uint16_t kIdStatusBar = 0;
inline constexpr std::uint16_t kIdUpperPane = 551;
inline constexpr std::uint16_t kIdLowerPane = 552;
inline constexpr std::uint16_t kIdTransmit = 601;
inline constexpr std::uint16_t kIdArchive = 602;
inline constexpr std::uint16_t kCmdInputMenu = 101;
inline constexpr std::uint16_t kCmdOutputMenu = 102;
inline constexpr std::uint16_t kCmdExit = 108;
inline constexpr std::uint16_t kCmdRigMenu = 130;  // the keying form ("Рация…")
inline constexpr std::uint16_t kCmdHelp = 201;
inline constexpr std::uint16_t kCmdAuthor = 202;
// Keyboard commands: Ctrl+Enter sends (when idle), Esc stops a transmission.
inline constexpr std::uint16_t kCmdSend = 121;
inline constexpr std::uint16_t kCmdStop = 122;
// Device menu ids: kCmdInputDefault / kCmdOutputDefault and first + k for
// device k (station/device_numbers.h), up to these.
inline constexpr std::uint16_t kCmdInputLast = 417;
inline constexpr std::uint16_t kCmdOutputLast = 517;

// The waterfall strip above the status bar, and the timer that feeds it.
inline constexpr std::uint16_t kIdWaterfall = 560;
inline constexpr std::uint16_t kTimerWaterfall = 1;
inline constexpr int kWaterfallHeight = 80;  // pixels, while the panes keep as much
inline constexpr int kPaneMinHeight = 44;    // pixels the waterfall leaves each pane: two lines and the border
inline constexpr unsigned kWaterfallPollMs = 100;

// Outer size limits of the main window, pixels.
inline constexpr int kMinWidth = 230;
inline constexpr int kMinHeight = 130;
inline constexpr int kMaxWidth = 900;
inline constexpr int kMaxHeight = 600;
inline constexpr int kWindowWidth = 400;  // at creation
inline constexpr int kWindowHeight = 200;

struct ControlBox {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const ControlBox&) const = default;
};

struct WindowLayout {
  ControlBox upper, lower, transmit, archive;
};

// Places the panes and buttons in a client area of w x h whose bottom status_h pixels
// belong to the status bar: the panes share the height above it, the buttons stand in a
// 100-pixel column on the right, each 4/5 of its half high (at least 20) and centred.
// Every fixed size is multiplied by `scale` (platform::PixelScale: 1.5 at 144 DPI).
WindowLayout ComputeLayout(int client_w, int client_h, int status_h, double scale = 1.0);

// The waterfall strip in a client area of w x h above a status bar status_h high: full
// width, kWaterfallHeight high (times `scale`), or less: at most half the height above
// the status bar, and never so much that a pane is left less than kPaneMinHeight (times
// `scale`). The panes and buttons take ComputeLayout(w, h, status_h + strip height).
ControlBox ComputeWaterfallBox(int client_w, int client_h, int status_h, double scale = 1.0);

// The status bar's text for a received frame: the check value, the digits and the verdict
// in words, the frequency offset (Hz) and the SNR (dB in 2500 Hz) of the mode's receiver
// when known. Windows-1251.
std::string FrameStatusText(const FrameReport& report, unsigned mode);

// The window icon for the flags: 3 transmitting, 1 receiving, 2 last check passed, 0 idle.
int IconIndex(std::int32_t transmitting, std::int32_t receiving, std::int32_t last_frame_passed);

class MainWindow final : public LinkWindow {
 public:
  // `record` is the settings record of init.ini (GUI thread); `data_folder` holds the
  // settings files and the archive.
  MainWindow(const WindowWiring& wiring, SettingsValues& record, std::string data_folder);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window "  Veskor", 400 x 200, at the position in record[2..3] (moved to
  // the frame rectangle in record[4..7] when one is saved) with the globe as its icon.
  // Sets main_window; nullptr when no window could be made.
  platform::HWND Create();

  platform::LRESULT WndProc(platform::HWND hwnd, std::uint32_t msg, platform::WPARAM wParam,
                            platform::LPARAM lParam);

  // Window operations of the link controller (any thread; synchronous).
  void UpdateIcon() override;
  void AppendReceivedText(const unsigned char* text) override;
  void SetReceivedText(const unsigned char* text) override;
  void SetStatusText(const char* text) override;
  void ShowTransmitProblem(const char* text) override;

  // Publishes the operator's choices (options and the record's devices) to the threads.
  void PublishSettings();
  // The folder of the settings files and the archive.
  const std::string& data_folder() const { return data_folder_; }

  // A received frame's record (link thread): its status text (FrameStatusText) unless the
  // archive entry could not be written, which the link controller has said already.
  void ShowFrameReport(const FrameReport& report);

  platform::HWND main_window = nullptr;     // the main window
  platform::HWND status_bar = nullptr;     // status bar
  platform::HWND send_pane = nullptr;  // upper pane: the message to send
  platform::HWND receive_pane = nullptr;  // lower pane: the message received
  platform::HWND transmit_button = nullptr;    // "Передать"
  platform::HWND archive_button = nullptr;    // "Архив"
  platform::HWND waterfall = nullptr;     // the waterfall strip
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

 private:
  void OnCreate(platform::HWND hwnd);
  void StoreFrame(const platform::RECT& r);
  void LayOut(int client_w, int client_h);
  bool OnCommand(platform::HWND hwnd, std::uint16_t id);
  void ClearSuccess();
  // The window was moved or sized: init.ini is written once it has stayed put a while.
  void NoteGeometryChange();
  void SaveGeometryWhenSettled();
  bool geometry_changed_ = false;
  std::chrono::steady_clock::time_point geometry_changed_at_{};
  void OpenArchive();
  // The waterfall: rows taken from the station at every timer tick, the receive level
  // (peak dBFS over the last second) as its caption, the band of the mode and centre.
  void PollWaterfall();
  void ShowBand();
  void OnWaterfallClick();
  bool OnStationMenuCommand(std::uint16_t id);
  float recent_peaks_[10] = {-120, -120, -120, -120, -120, -120, -120, -120, -120, -120};
  int peak_slot_ = 0;

  // Sending and stopping (main_window_send.cpp). A press of "Передать" or
  // Ctrl+Enter takes the upper pane's text as it is then: sent at once when the
  // station is free, else kept as the one waiting message and sent as soon as it
  // is; a press that cannot be honoured says why in the status bar.
  void RequestSend();
  // The waiting message goes once the station is free (GUI timer).
  void SendWaitingWhenFree();
  // Hands `text` to the link thread and raises the request.
  void HandOver(std::string text);
  // Puts the stand-ins into the upper pane and returns the text to send, or
  // nothing (status text naming the character, or saying the pane is empty).
  std::optional<std::string> PrepareSendText();
  // Esc / "Стоп": ends the transmission going out and drops a waiting message.
  void RequestStop();
  // A transmission is going out and no stop was asked: the button reads "Стоп".
  bool TransmissionGoingOut() const;
  // Sending, finishing or asked: a new message must wait.
  bool StationBusy() const;
  // "Стоп" on the transmit button while a transmission goes out, else "Передать".
  void ShowTransmitButton();
  std::atomic<int> button_shows_stop_{-1};
  std::optional<std::string> waiting_text_;  // GUI thread: the message waiting its turn
  std::atomic<bool> has_waiting_{false};     // the same, for the status text of other threads

  // The archive view (main_window_archive.cpp).
  void ShowArchiveView();

  LinkFlags& flags_;
  SendSlot& send_;
  TransmitPath& tx_;
  const SoundLines& sound_;
  WaterfallRowRing& waterfall_;
  SettingsBoard& settings_;
  SettingsValues& record_;
  const std::string data_folder_;
  // Tests read the status bar from here: with VESKOR_STATUS_LOG set, every text
  // shown there is also appended to that file, one a line (Windows-1251).
  std::string status_log_;
  std::mutex status_log_lock_;
  // A problem of the running transmission, kept after every status text until it ends.
  std::mutex transmit_problem_lock_;
  std::string transmit_problem_;
  void ForgetTransmitProblemWhenIdle();
};
