// The main window's sending and stopping: a press takes the upper pane's text (stand-ins
// put in, a character the code cannot carry refused by name) and queues it: it goes at
// once when the station is free, else after the messages before it; the transmit button
// is "Стоп" while a transmission goes out, and Esc or "Стоп" ends it.
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/main_window.h"
#include "app/resources/resources.h"
#include "audio/sound_status.h"
#include "link/send_text.h"
#include "text/cp1251.h"

using namespace platform;

bool MainWindow::TransmissionGoingOut() const {
  return flags_.transmitting.load() != 0 && tx_.running.load() != 0 && tx_.stop_requested.load() == 0;
}

// A tune carrier on the air holds a new message back as a transmission does.
bool MainWindow::StationBusy() const {
  return flags_.transmitting.load() != 0 || send_.Waiting() > 0 || TuneActive();
}

bool MainWindow::TuneActive() const { return tx_.tune_requested.load() != 0 || tx_.tuning.load() != 0; }

void MainWindow::ToggleTune() {
  if (TuneActive()) {
    StopTune();
    return;
  }
  if (flags_.transmitting.load() != 0 || send_.Waiting() > 0) {
    SetStatusText(res::kTuneRefusedBusy);
    return;
  }
  if (OutputIsDown(sound_)) {
    SetStatusText(kTransmitRefusedText);
    return;
  }
  // The playback thread plays the tone at the centre and level it finds published.
  PublishSettings();
  tx_.tune_requested.store(1);
  tune_shown_ = true;
  char text[160];
  std::snprintf(text, sizeof text, res::kTuneStartedFormat, options.centre_hz, options.tx_level_db);
  SetStatusText(text);
  ShowStationState();
}

void MainWindow::StopTune() {
  tx_.tune_requested.store(0);
  if (tune_shown_) SetStatusText(res::kTuneEnded);
  tune_shown_ = false;
}

// A carrier that ended by itself (its longest time, no output) is said to have ended.
void MainWindow::FollowTune() {
  if (tune_shown_ && !TuneActive()) StopTune();
}

void MainWindow::RequestSend() {
  // Without a working output nothing is queued: it could not go on the air.
  if (OutputIsDown(sound_)) {
    SetStatusText(kTransmitRefusedText);
    return;
  }
  std::optional<std::string> text = PrepareSendText();
  if (!text) return;
  const bool busy = StationBusy();
  if (send_.Put(std::move(*text)) == 0) {
    SetStatusText(res::kSendQueueFull);
    return;
  }
  if (!busy) return;
  char status[160];
  std::snprintf(status, sizeof status, res::kSendWaitingFormat, static_cast<int>(send_.Waiting()));
  SetStatusText(status);
}

std::optional<std::string> MainWindow::PrepareSendText() {
  const SendableText s = MakeSendableUtf8(GetPaneTextUtf8(send_pane));
  if (s.refused) {
    char status[160];
    const char32_t c = s.bad_char;
    if (s.bad >= 0x20 && s.bad != 0x7F && s.bad != 0x98) {
      std::snprintf(status, sizeof status, res::kCannotSendFormat, s.bad, static_cast<unsigned>(c));
    } else {
      std::snprintf(status, sizeof status, res::kCannotSendCodeFormat, static_cast<unsigned>(c));
    }
    SetStatusText(status);
    return std::nullopt;
  }
  if (s.text.empty()) {
    SetStatusText(res::kNothingToSend);
    return std::nullopt;
  }
  // The operator sees what goes on the air.
  if (s.changed) SetWindowText(send_pane, s.text);
  return s.text;
}

void MainWindow::RequestStop() {
  const bool dropped = send_.Clear() > 0;
  const bool stopping = TransmissionGoingOut();
  if (stopping) tx_.stop_requested.store(1);
  if (dropped)
    SetStatusText(res::kWaitingDropped);
  else if (stopping)
    SetStatusText(res::kTransmissionStopped);
  ShowTransmitButton();
}

void MainWindow::ShowTransmitButton() {
  const int stop = TransmissionGoingOut() ? 1 : 0;
  if (std::exchange(button_shows_stop_, stop) == stop) return;
  SetWindowText(transmit_button, stop != 0 ? res::kStopButton : res::kTransmitButton);
}
