// flock on the lock file: released by the kernel when the process ends, however it ends, so a
// crashed run never leaves a stale lock behind.
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/own_files.h"

namespace qv {

Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_folder) {
  // Kept open (and locked) until the process ends; not inherited by programs it starts.
  Result<int> opened = open_own_file(data_folder / kInstanceLockFileName, O_RDWR | O_CREAT);
  if (!opened) return std::move(opened).take_error();
  const int fd = *opened;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return InstanceLock::Held;
    if (errno == EINTR) continue;
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return InstanceLock::HeldByAnother;
    return make_error(std::strerror(err));
  }
}

}  // namespace qv
