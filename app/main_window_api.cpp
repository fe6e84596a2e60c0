// The main window's side of the local API: its menu item switches it on and off (kept in
// veskor.conf), and the `set` requests of its clients are applied here, on the GUI
// thread's timer, exactly as the menus apply a choice. The token is never shown.
#include <cstdio>

#include "app/api_control.h"
#include "app/main_window.h"
#include "app/station_menus.h"
#include "text/cp1251_literal.h"

using namespace text::literals;

void MainWindow::FollowApiChoice() {
  if (api_control == nullptr) return;
  if (options.api != "on") {
    if (!api_control->Running()) return;
    api_control->Stop();
    SetStatusText("API для программ выключен"_cp1251);
    return;
  }
  if (api_control->Running() && api_control->port() == options.api_port) return;
  const std::string problem = api_control->Start(options.api_port);
  if (!problem.empty()) {
    SetStatusText(problem.c_str());
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "API для программ: 127.0.0.1 и ::1, порт %d"_cp1251, api_control->port());
  SetStatusText(text);
}

void MainWindow::ToggleApi() {
  options.api = options.api == "on" ? "off" : "on";
  SaveOptions();
  platform::CheckMenuItem(main_window, kCmdApi, options.api == "on");
  FollowApiChoice();
}

void MainWindow::TakeApiRequests() {
  if (api_control == nullptr) return;
  api::SettingsChange change;
  bool changed = false;
  while (api_control->TakeSettingsChange(change)) {
    ApplySettingsChange(change, options);
    changed = true;
  }
  if (!changed) return;
  PublishSettings();
  SaveOptions();
  CheckStationMenu(main_window, options);
  ShowBand();
  ShowStationState();
}
