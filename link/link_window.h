#pragma once
// What the link controller needs from the main window. The application
// implements it over its real window; every call is synchronous: when it
// returns, the window has done it (or, once the window is gone, nothing).
// All texts are zero-terminated Windows-1251 byte strings.

class LinkWindow {
 public:
  virtual ~LinkWindow() = default;

  // Sets the window icon from the flags transmitting, receiving and last_frame_passed.
  virtual void UpdateIcon() = 0;
  // Types each byte of `text` into the lower pane at its caret.
  virtual void AppendReceivedText(const unsigned char* text) = 0;
  // Replaces the whole text of the lower pane; "" clears it.
  virtual void SetReceivedText(const unsigned char* text) = 0;
  // Sets the status bar text.
  virtual void SetStatusText(const char* text) = 0;
  // Asks for the keyboard focus to move to the "Архив" button.
  virtual void FocusArchiveButton() = 0;
  // Shows a problem of the running transmission (a transceiver that was not
  // keyed) now, and keeps it after every status text until the transmission
  // is over. By default it is only shown.
  virtual void ShowTransmitProblem(const char* text) { SetStatusText(text); }
};
