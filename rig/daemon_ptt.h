#pragma once
// Keying through a network rig daemon: the text protocol the rig-control
// package's daemon serves over TCP, spoken by our own client over the socket
// seam of rig/tcp_link.h, so it works where the library itself is not built.
// The operator runs the daemon for the radio (it speaks the radio's own CAT
// over serial) and gives its host:port.
//
// Keying sends "T 1" (releasing "T 0"), wants "RPRT 0" back, then reads the
// state back with "t" and wants the same value: only a confirmed state
// counts. The whole request, the connection made for it included, waits at
// most PttConfig::timeout_ms. The connection is kept between requests; any failure
// closes it, so the next request starts on a fresh one. The error texts are
// Russian (UTF-8), with the system's detail in brackets.
#include <memory>
#include <string>

#include "rig/ptt.h"
#include "rig/ptt_worker.h"

namespace radio {

// The daemon's default TCP port.
inline constexpr int kDaemonDefaultPort = 4532;

// "host:port", "[v6 address]:port", "host" alone (the default port), or
// empty (localhost at the default port). False for anything else (no host,
// a port that is not a number from 1 to 65535).
bool ParseDaemonAddress(const std::string& text, std::string& host, int& port);

// True when `port` names a network rig daemon explicitly: a host and a port
// ("127.0.0.1:4532", "[::1]:4532"), as ParseDaemonAddress reads them, never a
// device path.
bool IsDaemonAddress(const std::string& port);

// Why `port` cannot be a daemon's address (a serial port's name, something that
// does not read as host:port), Russian, UTF-8; empty when it can.
std::string DaemonAddressProblem(const std::string& port);

// The driver for the Ptt's worker thread, and a Ptt that uses it. A request
// (connecting when needed, the command, the reading back) takes at most
// PttConfig::timeout_ms in all.
std::unique_ptr<PttDriver> MakeDaemonPttDriver(const PttConfig& config);
std::unique_ptr<Ptt> MakeDaemonPtt(const PttConfig& config);

}  // namespace radio
