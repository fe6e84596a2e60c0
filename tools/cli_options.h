#pragma once
// Command line of veskor-cli: the command, its operands and its options.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/core_setup.h"
#include "modem/mode_catalogue.h"

namespace cli {

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitNoMessage = 1;  // input read, but no frame passed its check
constexpr int kExitBadInput = 2;   // bad file, bad text, bad arguments
constexpr int kExitRigFailed = 3;  // ptt: the rig did not confirm
constexpr int kExitNoStation = 4;  // station: no running station's API answered

// Mode, centre frequency and receiver, shared by send, receive and simulate: the
// station's own modem set-up.
using ModemSettings = CoreSetup;

// simulate: another transmission mixed with the first one (--also
// TEXT@CENTRE[/MODE][,DB][+S]), sent by its own station's transmit path.
struct OtherTransmission {
  std::string spec;          // the value as given, for complaints
  std::string text;          // UTF-8, checked when the command runs
  double centre_hz = 0;      // its centre, Hz
  unsigned mode = 0;         // of the mode table; 0: the first transmission's (--mode)
  double level_db = 0;       // its power against the first transmission's, dB
  double start_s = 0;        // when it begins, s after the first one began
};

struct CliOptions {
  std::string command;                  // send, receive, simulate, archive, devices, ptt or station
  std::vector<std::string> operands;    // TEXT, or FILE...
  ModemSettings modem;
  std::string output;                   // send: -o FILE
  std::string text_file;                // send, simulate: --text-file F (UTF-8)
  int rate = kStationRate;              // send: --rate R, Hz
  int channel = 1;                      // receive: --channel N, 1 = the first
  std::string archive;                  // receive: --archive FILE
  bool json = false;                    // receive: --json
  bool snr_set = false;                 // simulate: --snr given
  double snr_db = 0.0;                  // simulate: --snr DB, in 2500 Hz
  double offset_hz = 0.0;               // simulate: --offset HZ
  double ppm = 0.0;                     // simulate: --ppm P
  uint64_t seed = 1;                    // simulate: --seed N
  // ptt: the keying, as the settings file names it
  std::string ptt_method = "cat";       // --ptt cat|rts|dtr
  int rig_model = 1;                    // --rig-model N
  std::string rig_port;                 // --rig-port DEVICE or HOST:PORT
  int rig_speed = 0;                    // --rig-speed BAUD, 0 = the rig's default
  std::string fading;                   // simulate: --fading NAME, empty for none
  bool repeat = false;                  // simulate: --repeat, the message is sent twice
  // Delivery.
  bool confirm = false;                 // send: --confirm, the trailer asks for a confirmation
  int number = -1;                      // send: --number N (0..4095), the message number; -1 any
  bool exchange = false;                // simulate: --exchange, A sends to B and B confirms
  bool back_snr_set = false;            // simulate --exchange: --back-snr given (else as --snr)
  double back_snr_db = 0.0;
  std::string back_fading;              // --back-fading NAME (else as --fading)
  bool back_fading_set = false;
  bool cut_back = false;                // --cut-back: nothing of B reaches A
  int repeats = 2;                      // --repeats N (0..5): A's repeats until confirmed
  bool no_confirm = false;              // --no-confirm: B does not confirm
  std::vector<OtherTransmission> also;  // simulate: --also, in the order given
  // station: the action (send, listen, state), the station's data folder (--folder DIR,
  // empty: the folder the station itself would choose), --no-wait for send
  std::string station_action;
  std::string folder;
  bool no_wait = false;
};

// Parses the arguments after the program name into `options`. Returns nothing
// when options.command is to run; otherwise the exit status, after the usage
// text, a command's help or the version went to standard output (0), or a
// one-line complaint about the arguments to standard error (kExitBadInput).
std::optional<int> ParseCommandLine(const std::vector<std::string>& args, CliOptions& options);

// Sample rates of the files send writes: receive reads from 4000 Hz up.
constexpr int kMinFileRate = 4000;
constexpr int kMaxFileRate = 768000;

// A mode as --mode takes it: its number ("102"), or its name as the menus show
// it, tones over bandwidth ("8/1000"). A number is returned as it is (checked
// against the table later); nothing for anything else.
std::optional<unsigned> ModeOfName(const std::string& text);

// One value of --also: TEXT@CENTRE, then in any order at most one each of /MODE (a
// number or tones/bandwidth), ,DB (the level against the first transmission, -60 to
// +60 dB) and +S (its start after the first one's, 0 to 600 s). TEXT is all before the
// last "@" and may hold "@" itself. Nothing when the value is not of that form.
std::optional<OtherTransmission> ParseOtherTransmission(const std::string& spec);

// Checks a mode and centre: the mode must be in the mode table and the whole
// signal must lie between 0 and 4000 Hz. Empty string when they are usable.
std::string CheckModemSettings(const ModemSettings& modem);

// The usage text.
const char* UsageText();

}  // namespace cli
