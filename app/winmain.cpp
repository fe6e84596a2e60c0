#include "app/winmain.h"

#include <string>

#include "app/home_directory.h"
#include "app/main_window.h"
#include "app/resources/resources.h"
#include "app/rig_settings.h"
#include "app/settings.h"
#include "app/station_options.h"
#include "platform/system.h"
#include "platform/ui.h"
#include "station/station.h"

int WinMain(int& argc, char** argv, Station& st, SoundSide& sound) {
  // A working directory that cannot be named (removed meanwhile) must not send the
  // settings and the archive to the root directory: they stay relative to it.
  st.HomeDirect = ChooseHomeDirectory(GatherHomeFacts());
  const std::string settings_path = SettingsPath(st.HomeDirect);
  ReadSettings(st, settings_path);

  // Without a window system the message box text goes to standard error.
  if (!platform::InitUi(argc, argv)) {
    platform::MessageBox(nullptr, res::kWindowCreationFailed, res::kErrorTitle, platform::MessageBoxIcon::Warning);
    return 0;
  }
  // A logout, Ctrl+C or a closed terminal ends the run the way "Выход" does, so the
  // settings below are still written.
  platform::CloseOnSignals();
  // Saved geometry is made usable on the screens there are now.
  FitWindowSettings(st, platform::ScreenWorkAreas(),
                    WindowSizeLimits{kMinWidth, kMinHeight, kMaxWidth, kMaxHeight, kWindowWidth, kWindowHeight});

  MainWindow window(st);
  const std::string options_path = StationOptionsPath(st.HomeDirect);
  window.options = ReadStationOptions(options_path);
  ApplyStationOptions(st, window.options);
  sound.SetPtt(PttConfigOf(window.options));
  window.on_keying_changed = [&sound](const StationOptions& o) { sound.SetPtt(PttConfigOf(o)); };
  if (window.Create() == nullptr) {
    platform::MessageBox(nullptr, res::kWindowCreationFailed, res::kErrorTitle, platform::MessageBoxIcon::Warning);
    return 0;
  }

  // Each received frame's verdict, offset and SNR in the status bar.
  sound.SetFrameListener([&window](const FrameReport& report) { window.ShowFrameReport(report); });
  DeriveDevices(st);
  sound.InitWaveIn(st.InDECSW.load());
  sound.InitWaveOut(st.OutDECSW.load());
  sound.StartDriver(window);

  // From here on the window's calls from other threads return at once, so no thread
  // waits on the window while it is being stopped.
  const int exit_code = platform::RunMessageLoop();

  st.STOP.store(1);
  sound.CloseWaveOut();
  sound.CloseWaveIn();
  WriteSettings(st, settings_path);
  WriteStationOptions(options_path, window.options);
  sound.Join();
  return exit_code;
}
