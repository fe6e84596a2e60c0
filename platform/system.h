// Process services: working directory, sleeping, starting other programs, thread
// priority.
#pragma once

#include <string>
#include <vector>

namespace platform {

inline constexpr char kPathSeparator = '/';

// The current working directory as the system spells it, without a trailing separator
// (except for the root itself); empty when it cannot be read.
std::string CurrentDirectory();

void SleepMs(int ms);

// Starts `program` (looked up in PATH) with these arguments, each passed as it is, no
// shell involved; does not wait for it. False when it could not be started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args);

// Asks for a higher scheduling priority for the calling thread. Best effort: false when
// the system refused, which changes nothing else.
bool RaiseThreadPriority();

}  // namespace platform
