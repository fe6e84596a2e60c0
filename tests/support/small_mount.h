#pragma once
// A small file system of its own for tests of full disks and read-only
// directories: a tmpfs of a given size (optionally read-only) mounted on a
// fresh directory, unmounted and removed when the object goes. Needs the right
// to mount (root); mounted() says whether it worked, and tests skip without it.
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace testsupport {

class SmallMount {
 public:
  SmallMount(std::size_t bytes, bool read_only) {
    std::string pattern = (std::filesystem::temp_directory_path() / "veskor-mount-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes);
    unsigned long flags = MS_NOSUID | MS_NODEV | MS_NOEXEC;
    if (read_only) flags |= MS_RDONLY;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", flags, options.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallMount() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace testsupport
