#pragma once
// The window the link controller talks to when there is no screen: the lower
// pane and the status bar are kept as strings, and the end of a received frame (the focus request on the archive
// button, the last thing the controller does for it) is counted.
#include <functional>
#include <string>

#include "link/link_window.h"

namespace cli {

class CaptureWindow : public LinkWindow {
 public:
  void UpdateIcon() override {}
  void AppendReceivedText(const unsigned char* text) override { lower += reinterpret_cast<const char*>(text); }
  void SetReceivedText(const unsigned char* text) override { lower = reinterpret_cast<const char*>(text); }
  void SetStatusText(const char* text) override { status = text; }
  void FocusArchiveButton() override {
    ++frames_completed;
    if (on_frame) on_frame();
  }

  std::string lower;         // the lower pane: the received text at the end of a frame
  std::string status;        // last status bar text
  int frames_completed = 0;  // frames the controller has finished
  std::function<void()> on_frame;  // called at the end of every received frame
};

}  // namespace cli
