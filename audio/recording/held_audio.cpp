// The hold is a circular buffer of bytes; a write takes its contiguous part up to the end of
// the buffer first, then the part that wrapped to the start.
#include "audio/recording/held_audio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

int write_some(int fd, const uint8_t* data, size_t size, size_t& written) {
  written = 0;
  while (written < size) {
    const ssize_t n = ::write(fd, data + written, size - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A file system that takes nothing yet reports no error would loop here for ever.
    if (n == 0) return ENOSPC;
    written += static_cast<size_t>(n);
  }
  return 0;
}

void HeldAudio::reserve(size_t frames, size_t frame_bytes) {
  frame_bytes_ = std::max<size_t>(frame_bytes, 1);
  capacity_bytes_ = frames * frame_bytes_;
  // Uninitialised on purpose: zeroing would commit every page at once.
  bytes_.reset(new uint8_t[capacity_bytes_]);
  clear();
}

bool HeldAudio::hold(const uint8_t* bytes, size_t size) {
  if (size > capacity_bytes_ - size_bytes_) return false;
  size_t tail = (head_ + size_bytes_) % capacity_bytes_;
  const size_t first = std::min(size, capacity_bytes_ - tail);
  std::memcpy(bytes_.get() + tail, bytes, first);
  std::memcpy(bytes_.get(), bytes + first, size - first);
  size_bytes_ += size;
  return true;
}

int HeldAudio::write_to(int fd, uint64_t& written_bytes) {
  while (size_bytes_ > 0) {
    const size_t run = std::min(size_bytes_, capacity_bytes_ - head_);
    // Only whole frames leave the hold: the file's audio always ends on a frame boundary.
    size_t written = 0;
    const int err = write_some(fd, bytes_.get() + head_, run, written);
    const size_t whole = err == 0 ? written : written / frame_bytes_ * frame_bytes_;
    if (whole < written) (void)::lseek(fd, -static_cast<off_t>(written - whole), SEEK_CUR);
    head_ = (head_ + whole) % capacity_bytes_;
    size_bytes_ -= whole;
    written_bytes += whole;
    if (err != 0) return err;
  }
  head_ = 0;
  return 0;
}

}  // namespace qv
