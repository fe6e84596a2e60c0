#include "app/winmain.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <string>

#include "app/home_directory.h"
#include "app/main_window.h"
#include "app/resources/resources.h"
#include "app/rig_settings.h"
#include "app/settings.h"
#include "app/station_options.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "app/archive_files.h"

namespace {

// What start-up found wrong with the settings files, for the status bar: a FIFO or a
// device in place of one is never read, written or waited on.
std::string SettingsFileNotes(platform::FileRead settings, const std::string& settings_path,
                              platform::FileRead options, const std::string& options_path) {
  std::string notes;
  const auto add = [&notes](platform::FileRead read, const std::string& path) {
    if (read != platform::FileRead::NotRegular) return;
    if (!notes.empty()) notes += "; ";
    notes += res::FileNotUsedText(path);
  };
  add(settings, settings_path);
  add(options, options_path);
  return notes;
}

}  // namespace

int RunProgram(int& argc, char** argv, SoundSide& sound, LinkFlags& flags, SendSlot& send, SettingsBoard& settings) {
  // A working directory that cannot be named (removed meanwhile) must not send the
  // settings and the archive to the root directory: they stay relative to it.
  const std::string data_folder = ChooseHomeDirectory(GatherHomeFacts());

  // One station per data folder: a second one would hear and archive every message
  // again and write over the first one's settings.
  platform::FolderLock::Result locked = platform::FolderLock::Result::Unavailable;
  const std::unique_ptr<platform::FolderLock> folder_lock = platform::FolderLock::Take(data_folder, &locked);
  if (locked == platform::FolderLock::Result::HeldElsewhere) {
    platform::InitUi(argc, argv);  // without a window system the text goes to standard error
    platform::MessageBox(nullptr, res::AlreadyRunningText(data_folder), res::kWindowTitle,
                         platform::MessageBoxIcon::Warning);
    return kExitAlreadyRunning;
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

  MainWindow window(WindowWiring{flags, send, sound.transmit_path(), sound.sound_lines(), sound.waterfall_rows(), settings},
                    record, data_folder);
  const std::string options_path = StationOptionsPath(data_folder);
  platform::FileRead options_read = platform::FileRead::Missing;
  window.options = ReadStationOptions(options_path, &options_read);
  // A file found to be something else is left alone for the whole run.
  const bool settings_usable = settings_read != platform::FileRead::NotRegular;
  const bool options_usable = options_read != platform::FileRead::NotRegular;
  if (settings_usable) window.settings_path = settings_path;
  if (options_usable) window.options_path = options_path;
  window.PublishSettings();
  sound.SetPtt(PttConfigOf(window.options));
  window.on_keying_changed = [&sound](const StationOptions& o) { sound.SetPtt(PttConfigOf(o)); };
  if (window.Create() == nullptr) {
    platform::MessageBox(nullptr, res::kWindowCreationFailed, res::kErrorTitle, platform::MessageBoxIcon::Warning);
    return 0;
  }

  std::string notes = SettingsFileNotes(settings_read, settings_path, options_read, options_path);
  if (const std::string keying = KeyingProblemText(window.options); !keying.empty())
    notes += (notes.empty() ? "" : "; ") + keying;
  if (!notes.empty()) window.SetStatusText(notes.c_str());

  // Each received frame's verdict, offset and SNR in the status bar.
  sound.SetFrameListener([&window](const FrameReport& report) { window.ShowFrameReport(report); });
  // Every archive entry whole and on the disk with its index record, or not at all
  // (the window says so).
  sound.SetArchiveWriter(MakeStationArchiveWriter(data_folder, settings));
  const DeviceChoice devices = DeriveDevices(record);
  sound.StartCapture(devices.input);
  sound.StartPlayback(devices.output);
  sound.StartDriver(window);

  // From here on the window's calls from other threads return at once, so no thread
  // waits on the window while it is being stopped.
  const int exit_code = platform::RunMessageLoop();

  sound.Stop();
  sound.StopPlayback();
  sound.StopCapture();
  // Every change was written when it was made; this takes the last position of the
  // window. The window is gone, so a failure is said on standard error.
  if (settings_usable && !WriteSettings(record, settings_path))
    std::fprintf(stderr, "veskor: %s was not written\n", settings_path.c_str());
  if (options_usable && !WriteStationOptions(options_path, window.options))
    std::fprintf(stderr, "veskor: %s was not written\n", options_path.c_str());
  sound.Join();
  return exit_code;
}
