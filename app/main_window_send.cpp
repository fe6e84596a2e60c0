// The main window's sending and stopping: the upper pane made sendable before a
// request, the transmit button as "Стоп" while sending, and the stop request.
#include <cstdio>

#include "app/main_window.h"
#include "app/resources/resources.h"
#include "audio/sound_status.h"
#include "link/send_text.h"
#include "station/station.h"
#include "text/cp1251.h"

using namespace platform;

void MainWindow::Transmit() {
  // Without a working output nothing is queued: it could not go on the air.
  if (OutputIsDown(st_)) {
    SetStatusText(kTransmitRefusedText);
    return;
  }
  if (st_.PRD_R.load() != 0 || st_.Ura.load() != 0) return;
  if (!PrepareSendText()) return;
  st_.Ura.store(1);
}

bool MainWindow::PrepareSendText() {
  const SendableText s = MakeSendable(GetWindowText(hwndStEd1));
  if (s.refused) {
    char status[160];
    const unsigned code = text::Cp1251ToUnicode(s.bad);
    if (s.bad >= 0x20 && s.bad != 0x7F && s.bad != 0x98) {
      std::snprintf(status, sizeof status, res::kCannotSendFormat, s.bad, code);
    } else {
      std::snprintf(status, sizeof status, res::kCannotSendCodeFormat, code);
    }
    SetStatusText(status);
    return false;
  }
  // The operator sees what goes on the air.
  if (s.changed) SetWindowText(hwndStEd1, s.text);
  return true;
}

void MainWindow::RequestStop() {
  if (st_.PRD_R.load() != 0) st_.stop_prd.store(1);
}

void MainWindow::ShowTransmitButton() {
  const int stop = st_.PRD_R.load() != 0 ? 1 : 0;
  if (button_shows_stop_.exchange(stop) == stop) return;
  SetWindowText(hwndKn1, stop != 0 ? res::kStopButton : res::kTransmitButton);
}
