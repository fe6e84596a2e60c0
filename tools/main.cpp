// veskor-cli: the command-line companion of Veskor. Messages to and from audio
// files, a channel simulator and the sound-device list, all through the same
// link, modem and archive code as the station.
#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "tools/cli_options.h"
#include "tools/commands.h"

int main(int argc, char** argv) {
  platform::UseByteStreams();
  cli::CliOptions options;
  if (const std::optional<int> status = cli::ParseCommandLine(platform::CommandLineArguments(argc, argv), options)) {
    return *status;
  }
  if (options.command == "send") return cli::RunSend(options);
  if (options.command == "receive") return cli::RunReceive(options);
  if (options.command == "simulate") return cli::RunSimulate(options);
  if (options.command == "ptt") return cli::RunPtt(options);
  if (options.command == "station") return cli::RunStation(options);
  return cli::RunDevices(options);
}
