#pragma once
// The commands of veskor-cli. Each returns the process exit status.
#include <string>

#include "link/frame_report.h"
#include "tools/cli_options.h"

namespace cli {

int RunSend(const CliOptions& options);
int RunReceive(const CliOptions& options);
int RunSimulate(const CliOptions& options);
int RunDevices(const CliOptions& options);
int RunPtt(const CliOptions& options);
int RunStation(const CliOptions& options);

// Lines that tell how a frame passed its check when the receiver helped:
// "(по повтору)", "(исправлено знаков: N — из вторых вариантов приёмника)",
// each ending in a line break; empty otherwise.
std::string RecoveryNote(const FrameReport& frame);

// Prints "veskor-cli: WHAT: PROBLEM" (or "veskor-cli: PROBLEM") on standard error.
void Complain(const std::string& what, const std::string& problem);

// The modem settings and the message text of send and simulate, checked: the
// text comes from the one operand or from --text-file and becomes Windows-1251
// bytes the station can send. False after a one-line complaint (naming the
// text file when there is one).
bool MessageText(const CliOptions& options, std::string& cp1251);

}  // namespace cli
