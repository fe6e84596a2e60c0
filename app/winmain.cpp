#include "app/winmain.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "app/api_control.h"
#include "app/device_menus.h"
#include "home/home_directory.h"
#include "app/main_window.h"
#include "app/resources/resources.h"
#include "app/rig_settings.h"
#include "app/settings.h"
#include "app/station_options.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "app/archive_files.h"
#include "app/archive_writer.h"

namespace {

// Events the window may fall behind by (a modal box, a busy GUI thread) before they are
// dropped for it: minutes of a reception.
constexpr std::size_t kWindowEventQueue = 4096;
// How long a closing station tries an archive entry that another writer holds up.
constexpr int kArchiveGraceMs = 2000;
// How long a close request waits for the GUI thread before the fallback closes instead.
constexpr int kCloseFallbackMs = 1000;

// Whether the run may write a settings file, after what start-up found at its path, and
// what the status bar says about it (nothing when all is well). A FIFO or a device in
// place of one is never read, written or waited on; a veskor.conf too large to be ours
// and a file made read-only are left as they are.
struct SettingsFileUse {
  bool writable = true;
  std::string note;
};

SettingsFileUse UseOfSettingsFile(platform::FileRead read, const std::string& path) {
  if (read == platform::FileRead::NotRegular) return {false, res::FileNotUsedText(path)};
  if (read == platform::FileRead::TooLarge) return {false, res::FileTooLargeText(path)};
  if (platform::FileIsReadOnly(path)) return {false, res::FileReadOnlyText(path)};
  return {};
}

// The station's keying: as veskor.conf sets it, reading the rig's dial with CAT.
radio::PttConfig StationKeying(const StationOptions& options) {
  radio::PttConfig config = PttConfigOf(options);
  config.read_dial = config.method == radio::PttMethod::Cat;
  return config;
}

std::string JoinNotes(const SettingsFileUse& a, const SettingsFileUse& b) {
  if (a.note.empty() || b.note.empty()) return a.note + b.note;
  return a.note + "; " + b.note;
}

}  // namespace

int RunProgram(int& argc, char** argv, StationCore& core, SoundSide& sound, SettingsBoard& settings) {
  // A working directory that cannot be named (removed meanwhile) must not send the
  // settings and the archive to the root directory: they stay relative to it.
  const std::string data_folder = ChooseHomeDirectory(GatherHomeFacts());

  // One station per data folder: a second one would hear and archive every message
  // again and write over the first one's settings.
  // A folder that cannot be held is not run on either: nothing would keep a second copy
  // off it.
  platform::FolderLock::Result locked = platform::FolderLock::Result::Unavailable;
  const std::unique_ptr<platform::FolderLock> folder_lock = platform::FolderLock::Take(data_folder, &locked);
  if (folder_lock == nullptr) {
    const bool elsewhere = locked == platform::FolderLock::Result::HeldElsewhere;
    platform::InitUi(argc, argv);  // without a window system the text goes to standard error
    platform::MessageBox(nullptr,
                         elsewhere ? res::AlreadyRunningText(data_folder)
                                   : res::FolderNotHeldText(data_folder, locked == platform::FolderLock::Result::Unavailable),
                         res::kWindowTitle, platform::MessageBoxIcon::Warning);
    return elsewhere ? kExitAlreadyRunning : kExitFolderNotHeld;
  }

  const std::string settings_path = SettingsPath(data_folder);
  platform::FileRead settings_read = platform::FileRead::Missing;
  SettingsValues record = kDefaultSettings;  // the GUI thread's from here on
  ReadSettings(record, settings_path, &settings_read);

  // Without a window system the message box text goes to standard error.
  if (!platform::InitUi(argc, argv)) {
    platform::MessageBox(nullptr, res::kWindowCreationFailed, res::kErrorTitle, platform::MessageBoxIcon::Warning);
    return 0;
  }
  // A logout, Ctrl+C or a closed terminal ends the run the way "Выход" does, so the
  // settings below are still written.
  platform::CloseOnSignals();
  platform::SetDialogButtonTexts(res::kOkButton, res::kCancelButton);
  // Saved geometry is made usable on the screens there are now (no larger than one).
  constexpr int kNoLimit = std::numeric_limits<int>::max();
  FitWindowSettings(record, platform::ScreenWorkAreas(),
                    WindowSizeLimits{kMinWidth, kMinHeight, kNoLimit, kNoLimit, kWindowWidth, kWindowHeight});

  // The window's own queue of the station's events: what it cannot take while it is
  // busy is dropped for it alone (and said), never waited for.
  const std::shared_ptr<ListenerQueue> window_events = core.events().Listen("window", kWindowEventQueue);
  MainWindow window(WindowWiring{core.flags(), core.send_queue(), core.transmit_path(), sound.sound_lines(),
                                 sound.waterfall_rows(), settings, *window_events},
                    record, data_folder);
  const std::string options_path = StationOptionsPath(data_folder);
  platform::FileRead options_read = platform::FileRead::Missing;
  window.options = ReadStationOptions(options_path, &options_read);
  // A file found to be something else, too large or read-only is left alone for the
  // whole run.
  const SettingsFileUse settings_use = UseOfSettingsFile(settings_read, settings_path);
  const SettingsFileUse options_use = UseOfSettingsFile(options_read, options_path);
  const bool settings_usable = settings_use.writable;
  const bool options_usable = options_use.writable;
  if (settings_usable) window.settings_path = settings_path;
  if (options_usable) window.options_path = options_path;
  // The devices chosen by their place alone (an earlier version's files) are kept by
  // their ids from now on.
  const bool devices_adopted = BringDeviceChoicesInStep(record, window.options);
  window.PublishSettings();
  sound.SetPtt(StationKeying(window.options));
  // The local API, when the operator has it on: its `state` tells the keying.
  ApiControl api(core, sound.sound_lines(), data_folder);
  api.SetKeying(window.options);
  window.api_control = &api;
  window.on_keying_changed = [&sound, &api](const StationOptions& o) {
    sound.SetPtt(StationKeying(o));
    api.SetKeying(o);
  };
  if (window.Create() == nullptr) {
    platform::MessageBox(nullptr, res::kWindowCreationFailed, res::kErrorTitle, platform::MessageBoxIcon::Warning);
    return 0;
  }

  if (devices_adopted) window.SaveOptions();
  std::string notes = JoinNotes(settings_use, options_use);
  if (const std::string keying = KeyingProblemText(window.options); !keying.empty())
    notes += (notes.empty() ? "" : "; ") + keying;
  if (!notes.empty()) window.SetStatusText(notes.c_str());
  window.FollowApiChoice();

  // Every frame's archive entry whole and on the disk with its index record, on a thread
  // of its own; one that cannot be written now waits and is written later.
  ArchiveWriterThread archive(core.events(), MakeStationArchiveWriter(data_folder));
  const DeviceChoice devices = DeriveDevices(record);
  sound.StartCapture(devices.input, window.options.input_device);
  sound.StartPlayback(devices.output, window.options.output_device);
  sound.StartDriver(window);

  // The station's threads stopped in order (the transceiver released, the frames still
  // open archived) and what could not be archived said: by the GUI thread once the loop
  // has ended, or, should a close request find the GUI thread held in a window system
  // that does not answer, by the close fallback instead. Whichever comes first does it.
  std::atomic<bool> stopping{false};
  const auto stop_station = [&] {
    // No client is told or asks anything more (api.token is removed).
    api.Stop();
    sound.Stop();
    sound.StopPlayback();
    sound.StopCapture();
  };
  const auto finish = [&] {
    sound.Join();
    // The frames the station closed with are delivered by now.
    const std::vector<FrameReport> unwritten = archive.Stop(kArchiveGraceMs);
    if (!unwritten.empty())
      std::fprintf(stderr, "veskor: %zu received message(s) could not be written to %s:\n%s", unwritten.size(),
                   ArchivePath(data_folder).c_str(), UnwrittenEntriesText(unwritten).c_str());
  };
  // The settings files were written at every change; only the window's last geometry
  // goes unwritten this way.
  platform::SetCloseFallback(kCloseFallbackMs, [&] {
    if (stopping.exchange(true)) return 0;
    stop_station();
    finish();
    return 0;
  });

  // From here on the window's calls from other threads return at once, so no thread
  // waits on the window while it is being stopped.
  const int exit_code = platform::RunMessageLoop();
  if (stopping.exchange(true)) {
    // The fallback stops the station and ends the process.
    for (;;) platform::SleepMs(1000);
  }

  stop_station();
  // Every change was written when it was made; this takes the last position of the
  // window. The window is gone, so a failure is said on standard error.
  if (settings_usable && !WriteSettings(record, settings_path))
    std::fprintf(stderr, "veskor: %s was not written\n", settings_path.c_str());
  if (options_usable && !WriteStationOptions(options_path, window.options))
    std::fprintf(stderr, "veskor: %s was not written\n", options_path.c_str());
  finish();
  core.events().Unlisten(window_events);
  return exit_code;
}
