// An open file description lock: it belongs to the descriptor that took it, so it conflicts with
// every other open of the file, in another process or in this one, and lasts until that
// descriptor is closed or its process dies. A classic POSIX lock would belong to the process
// and fall with the first close of any descriptor of the file.
#include "audio/recording/recording_lock.h"

#include <fcntl.h>

namespace qv {

bool try_lock_recording_file(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end, however far the file grows
  return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

}  // namespace qv
