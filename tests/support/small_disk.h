// A file system of the test's own, a few MiB of tmpfs, that the test fills to the last byte and
// frees again: real "No space left on device" errors from the kernel. Mounting needs the right
// to (root here and in CI); without it the test skips. The mount lives in a mount namespace
// private to the test's process, so nothing is left mounted if the test dies.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qv::test {

class SmallDisk {
 public:
  explicit SmallDisk(size_t bytes) {
    if (::unshare(CLONE_NEWNS) != 0) return;
    // Mounts made from here on stay in this process's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", root_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(root_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // False when no file system could be made here: the test skips.
  bool ready() const { return mounted_; }
  const std::filesystem::path& path() const { return root_.path(); }

  // Takes every byte left, so the next write that needs a block is refused.
  void fill() {
    const int fd = ::open((root_.path() / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::vector<char> block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // A last partial block takes what a whole one could not.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  void free_up() { std::filesystem::remove(root_.path() / ".filler"); }

 private:
  TempDir root_;
  bool mounted_ = false;
};

}  // namespace qv::test
