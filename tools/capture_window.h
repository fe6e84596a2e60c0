#pragma once
// The window the link controller talks to when there is no screen: the lower
// pane and the status bar are kept as strings.
#include <string>

#include "link/link_window.h"

namespace cli {

class CaptureWindow : public LinkWindow {
 public:
  void UpdateIcon() override {}
  void AppendReceivedText(const unsigned char* text) override { lower += reinterpret_cast<const char*>(text); }
  void SetReceivedText(const unsigned char* text) override { lower = reinterpret_cast<const char*>(text); }
  void SetStatusText(const char* text) override { status = text; }

  std::string lower;         // the lower pane: the received text at the end of a frame
  std::string status;        // last status bar text
};

}  // namespace cli
