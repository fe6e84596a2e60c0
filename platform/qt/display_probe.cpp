// Whether the window system can be reached before Qt is asked to (Qt aborts the process
// when its platform cannot connect): the X server through libxcb, a Wayland socket.
// POSIX-specific.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui.h"

namespace platform {
namespace {

bool UnixSocketAnswers(const std::string& path, bool abstract) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.size() + offset >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size());
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

// Connects to the X server the way the xcb platform will, through the library it uses.
bool XDisplayAnswers() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') return false;
  void* lib = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
  if (lib == nullptr) return true;  // cannot check; let the window system try
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  auto connect = reinterpret_cast<Connect>(::dlsym(lib, "xcb_connect"));
  auto has_error = reinterpret_cast<HasError>(::dlsym(lib, "xcb_connection_has_error"));
  auto disconnect = reinterpret_cast<Disconnect>(::dlsym(lib, "xcb_disconnect"));
  bool ok = true;
  if (connect != nullptr && has_error != nullptr && disconnect != nullptr) {
    void* conn = connect(nullptr, nullptr);
    ok = conn != nullptr && has_error(conn) == 0;
    if (conn != nullptr) disconnect(conn);
  }
  ::dlclose(lib);
  return ok;
}

bool WaylandDisplayAnswers() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = (name != nullptr && *name != '\0') ? name : "wayland-0";
  if (path.front() != '/') {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (dir == nullptr || *dir == '\0') return false;
    path = std::string(dir) + "/" + path;
  }
  return UnixSocketAnswers(path, false);
}

bool PlatformAvailable(const std::string& entry) {
  const std::string name = entry.substr(0, entry.find(':'));
  if (name.empty() || name == "xcb") return XDisplayAnswers();
  if (name.rfind("wayland", 0) == 0) return WaylandDisplayAnswers();
  return true;  // offscreen, minimal, vnc and the like need no display
}

}  // namespace

bool DisplayAvailable() {
  const char* chosen = std::getenv("QT_QPA_PLATFORM");
  if (chosen == nullptr || *chosen == '\0') return PlatformAvailable("");
  const std::string list = chosen;  // "a;b" means: try a, then b
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(';', start);
    if (PlatformAvailable(list.substr(start, end == std::string::npos ? std::string::npos : end - start))) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace platform
