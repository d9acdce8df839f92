// What a recording could not write yet because the disk refused it: whole frames kept in the
// order they were played, up to a fixed capacity, and written out again once the disk takes
// them. Used by the recorder's writer thread alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

class HeldAudio {
 public:
  // Makes room for `frames` frames of `frame_bytes` each. The pages are taken from the system
  // only as they are written to, so an idle hold costs address space, not memory.
  void reserve(size_t frames, size_t frame_bytes);
  size_t capacity_frames() const { return capacity_bytes_ / frame_bytes_; }
  size_t held_frames() const { return size_bytes_ / frame_bytes_; }
  bool empty() const { return size_bytes_ == 0; }

  // Keeps `bytes` (whole frames) after what is held; false, keeping none of it, when they do
  // not fit.
  bool hold(const uint8_t* bytes, size_t size);
  // Writes what is held to `fd` in order, forgetting what went out. Answers 0 when all of it
  // is written, else the errno of the write that stopped (what it refused stays held).
  int write_to(int fd, uint64_t& written_bytes);
  void clear() { head_ = size_bytes_ = 0; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t capacity_bytes_ = 0;
  size_t frame_bytes_ = 1;
  size_t head_ = 0;
  size_t size_bytes_ = 0;
};

// Writes as much of `data` as the file takes, retrying interrupted calls. Answers 0 when all of
// it was written, else the errno that stopped it; `written` counts the bytes that went out.
int write_some(int fd, const uint8_t* data, size_t size, size_t& written);

}  // namespace qv
