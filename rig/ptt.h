#pragma once
// Keying the transceiver (PTT) behind a small interface of the station's own.
//
// A Ptt carries out key and release requests on a worker thread of its own, so
// no caller ever waits on the radio: Request returns at once, and Settled /
// Keyed tell what the rig has confirmed since. Key waits for the answer, but
// never longer than the time it is given. A rig that does not answer, a port
// that cannot be opened or goes away is a failed request (Failures counts it,
// LastError says why), never an exception or a hang; the next request tries
// to open the rig again.
//
// Destroying a Ptt whose last request was to key releases the line first, so
// whoever owns one cannot leave the radio keyed by ending; a release asked
// last is waited for, not asked again. It waits about one timeout at most (a
// rig that holds its port call longer is left to its worker).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace radio {

enum class PttMethod {
  None,  // VOX or by hand: nothing is keyed
  Cat,   // a command to the rig through its control port (serial, or host:port of a rig daemon)
  Rts,   // the RTS line of a serial port
  Dtr,   // the DTR line of a serial port
};

// "none", "cat", "rts", "dtr"; false (method untouched) for anything else.
bool ParsePttMethod(std::string_view name, PttMethod& method);
const char* PttMethodName(PttMethod method);

struct PttConfig {
  PttMethod method = PttMethod::None;
  int rig_model = 1;     // rig model number of the rig-control library (Cat)
  std::string port;      // serial device, or host:port of a network rig daemon
  int speed = 0;         // serial speed, baud; 0 = the rig's own default
  int lead_ms = 50;      // keyed at least this long before the first sample, 0..1000
  int timeout_ms = 500;  // the longest one exchange with the rig may take
  // With CAT: the rig's dial frequency and mode are read too (Ptt::Dial), every
  // kDialPollMs while the line is released and soon after Ptt::RequestDialReading.
  bool read_dial = false;
};

// The rig's dial as CAT last read it.
struct DialReading {
  std::int64_t hz = 0;  // the dial (the frequency of the carrier's zero), Hz; 0 not known
  std::string mode;     // the rig's mode as the rig-control library names it ("USB", "PKTUSB"), may be empty
  bool operator==(const DialReading&) const = default;
};

// How often the dial is read while nothing else asks, and after a reading that failed.
inline constexpr int kDialPollMs = 3000;
inline constexpr int kDialRetryMs = 10000;
// The mode is read at the first reading, whenever the frequency changed, and this often.
inline constexpr int kDialModeMs = 30000;

class Ptt {
 public:
  virtual ~Ptt() = default;

  // Asks for the line keyed (true) or released (false); returns at once. A
  // newer request replaces one not yet carried out.
  virtual void Request(bool on) = 0;
  // True once the latest request has been carried out or has failed.
  virtual bool Settled() const = 0;
  // What the rig last confirmed: true keyed, false released (or never keyed).
  virtual bool Keyed() const = 0;
  // Requests that failed so far.
  virtual int32_t Failures() const = 0;
  // Why the latest failure happened, UTF-8: what failed in Russian, with the
  // rig-control library's or the system's own words in brackets.
  virtual std::string LastError() const = 0;

  // Request(on) and wait until it is carried out, at most `wait_ms`; true when
  // the rig confirmed the state asked for.
  bool Key(bool on, int wait_ms);

  // The latest dial reading (PttConfig::read_dial) into `out` and its number: it grows
  // with each reading, 0 while there has been none. A reading that failed gives a
  // dial of 0 (not known). Keying goes first: a reading is made only between requests
  // and never while the line is keyed or asked to be.
  virtual std::uint64_t Dial(DialReading& out) const {
    out = DialReading{};
    return 0;
  }
  // Asks for a reading as soon as the worker is free (a frame has begun).
  virtual void RequestDialReading() {}
};

// What is wrong with a keying before anything is opened: empty when it can be
// used, else why, in Russian (UTF-8). The port decides where CAT goes: a
// HOST:PORT means a network rig daemon, reached by our own client of its text
// protocol on every system (with the library's dummy model, the default, too:
// the dummy keys nothing and ignores its port). A port that does not fit the
// way chosen is refused rather than ignored: HOST:PORT for a model that needs a
// serial port, or for RTS/DTR; a device path for the network daemon's model; any
// port for a model that uses none.
std::string PttConfigProblem(const PttConfig& config);

// The keying for `config`: nullptr for PttMethod::None. Nothing is opened
// before the first request; with a PttConfigProblem every request fails with it.
std::unique_ptr<Ptt> MakePtt(const PttConfig& config);

// The rig models the rig-control library knows, ordered by number.
struct RigModel {
  int number;
  std::string name;  // maker and model, as the library names them
};
std::vector<RigModel> ListRigModels();

// True where CAT reaches the rig only through a network rig daemon at
// host:port, whose own settings name the model (the Windows build, which has
// no rig-control library): the rig model number is then not used.
bool CatOnlyThroughDaemon();

}  // namespace radio
