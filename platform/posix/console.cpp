/*
 * Answers the console questions on POSIX with argv and isatty, and takes termination as blocked
 * signals: HoldTerminationRequests has to run first, because WaitForTerminationRequest collects
 * from the same set with sigwait.
 */
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

namespace platform {
namespace {

sigset_t TerminationSignals() {
  sigset_t ends;
  sigemptyset(&ends);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ends, s);
  return ends;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  // With argc 0 the range would run backwards, so it gives an empty list.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void UseByteStreams() {}

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Blocked in this thread and so in every thread it starts afterwards; sigwait takes them.
void HoldTerminationRequests() {
  const sigset_t ends = TerminationSignals();
  pthread_sigmask(SIG_BLOCK, &ends, nullptr);
}

void WaitForTerminationRequest() {
  const sigset_t ends = TerminationSignals();
  int signal = 0;
  // A signal that came earlier is still pending, so this returns at once.
  sigwait(&ends, &signal);
}

}  // namespace platform
