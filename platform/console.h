// The side of the process a command-line program needs: its arguments, its standard
// streams and the requests to end it, the same on every system.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The program's arguments after its name, as UTF-8: argv itself on POSIX; on Windows
// the wide command line (argv there is in the ANSI code page, which cannot hold every
// character of a Russian text or file name).
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Standard input, output and error as byte streams: on Windows in binary mode (no
// CR LF translation, so audio can come through standard input), and a console shows
// what is written as UTF-8. Nothing to do on POSIX.
void UseByteStreams();

// True when standard input, output or error is a terminal (a console on Windows).
bool StandardInputIsTerminal();
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

// Termination requests (SIGINT, SIGTERM and SIGHUP on POSIX; Ctrl+C, Ctrl+Break and
// the console's close box on Windows) are held for WaitForTerminationRequest instead
// of ending the process. Call before any thread starts, so every thread holds them.
void HoldTerminationRequests();

// Waits until a termination request came (since HoldTerminationRequests).
void WaitForTerminationRequest();

}  // namespace platform
