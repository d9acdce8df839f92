// flock on the lock file: released by the kernel when the process ends, however it ends, so a
// crashed run never leaves a stale lock behind.
#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "app/data_folder.h"

namespace qv {

Result<InstanceLock> lock_data_folder(const std::filesystem::path& data_folder) {
  if (Status created = create_data_folder(data_folder); !created) return std::move(created).take_error();
  const std::filesystem::path path = data_folder / kInstanceLockFileName;
  // Kept open (and locked) until the process ends; not inherited by programs it starts.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return make_error(std::strerror(errno));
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
