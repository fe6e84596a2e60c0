#pragma once
// What every way of keying shares: the requests are carried out on one worker
// thread per Ptt, so a port or a rig that does not answer holds only that thread;
// callers post the state they want and read back atomics. Destroying the Ptt
// releases the line if it was ever asked to key, waiting a bounded time.
#include <functional>
#include <memory>
#include <string>

#include "rig/ptt.h"

namespace radio {

// One way of driving the line. Made, used and destroyed on the worker thread only.
class PttDriver {
 public:
  virtual ~PttDriver() = default;
  // Sets the line; opens the port first when needed. On failure the port is
  // closed, so the next call starts afresh; `error` says why.
  virtual bool SetPtt(bool on, std::string& error) = 0;
  // Closes the port when it is open.
  virtual void Close() = 0;
  // Reads the rig's dial frequency, and with `with_mode` its mode too (else out.mode is
  // left empty); opens the port first when needed. False (with `error`) when it cannot,
  // or when this way of keying has no CAT.
  virtual bool ReadDial(DialReading& out, bool /*with_mode*/, std::string& error) {
    out = DialReading{};
    error = "no CAT";
    return false;
  }
  // True when ReadDial can succeed at all.
  virtual bool ReadsDial() const { return false; }
};

// Called on the worker thread as it starts.
using PttDriverMaker = std::function<std::unique_ptr<PttDriver>(const PttConfig&)>;

// A Ptt whose requests the driver `make` returns carries out on the worker thread.
std::unique_ptr<Ptt> MakeWorkerPtt(const PttConfig& config, PttDriverMaker make);

// RTS or DTR given a network daemon's address instead of a serial port: why, in
// Russian; empty otherwise.
std::string SerialLineProblem(const PttConfig& config);

// A Ptt every request of which fails with `why` (a keying that cannot be used).
std::unique_ptr<Ptt> MakeRefusingPtt(const PttConfig& config, std::string why);

}  // namespace radio
