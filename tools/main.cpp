// veskor-cli: the command-line companion of Veskor. Messages to and from audio
// files, a channel simulator and the sound-device list, all through the same
// link, modem and archive code as the station.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli_options.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  cli::CliOptions options;
  if (std::string bad = cli::ParseOptions(args, options); !bad.empty()) {
    cli::Complain("", bad);
    std::fputs(cli::UsageText(), stderr);
    return cli::kExitBadInput;
  }
  if (options.command == "help") {
    std::fputs(cli::UsageText(), stdout);
    return cli::kExitOk;
  }
  if (options.command == "devices" && !options.operands.empty()) {
    cli::Complain("", "devices takes no operands");
    return cli::kExitBadInput;
  }
  if (options.command == "send") return cli::RunSend(options);
  if (options.command == "receive") return cli::RunReceive(options);
  if (options.command == "simulate") return cli::RunSimulate(options);
  return cli::RunDevices(options);
}
