/*
 * Each function here goes straight to the system and keeps no state between calls; a refused call
 * comes back as an empty string or false.
 */
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/system.h"

extern char** environ;

namespace platform {

std::string CurrentDirectory() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      while (buf.size() > 1 && buf.back() == kPathSeparator) buf.pop_back();
      return buf;
    }
    // ERANGE means the path needs a bigger buffer, so it doubles from 256 bytes; a failure at 2
    // MiB ends the search.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
    buf.resize(buf.size() * 2);
  }
}

void SleepMs(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The pointers in argv borrow from `program` and `args`, which outlive this call.
  if (::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // Collect its exit status whenever it ends, so that no zombie is left behind.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

bool RaiseThreadPriority() {
  // Linux keeps a nice value per thread, so passing the thread id leaves the other threads'
  // priority alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, -10) == 0;
}

}  // namespace platform
