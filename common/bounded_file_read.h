// Reads of files the program did not write itself in this run (lyrics, waveform and stem
// caches, manifests, playlists, mappings, audio files): regular files only, opened without
// blocking and, for side files, refused above a size cap before anything is read. Any thread;
// no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

#include "common/result.h"

namespace qv {

inline constexpr uint64_t kMiB = 1024 * 1024;

// Whose file may be read: any readable one, or only one of this user's that no one else may
// write, with no link in its place (the files of the data folder: see own_files.h).
enum class FileOwner { Anyone, ThisUser };

// A regular file opened for reading, its descriptor held until destroyed. Opening never waits
// on a FIFO or a device: those, like folders, are refused with an error before any byte is
// read. The check is made on the opened descriptor, so the file read is the file checked.
class RegularFile {
 public:
  // An error when the file cannot be opened or is not a regular file ("Not a regular file").
  static Result<RegularFile> open(const std::filesystem::path& path, FileOwner owner = FileOwner::Anyone);

  RegularFile(RegularFile&& other) noexcept;
  RegularFile& operator=(RegularFile&& other) noexcept;
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;
  ~RegularFile();

  // Open for reading, with O_NONBLOCK set (no effect on a regular file's reads).
  int fd() const { return fd_; }
  // The size the file had when it was opened.
  uint64_t size_at_open() const { return size_at_open_; }

 private:
  RegularFile(int fd, uint64_t size_at_open) : fd_(fd), size_at_open_(size_at_open) {}

  int fd_ = -1;
  uint64_t size_at_open_ = 0;
};

// A regular file opened for reading, under a size cap.
class BoundedFile {
 public:
  // An error when the file cannot be opened, is not a regular file, or is larger than
  // `max_bytes` ("File is larger than the 4 MiB limit").
  static Result<BoundedFile> open(const std::filesystem::path& path, uint64_t max_bytes,
                                  FileOwner owner = FileOwner::Anyone);

  // The size the file had when it was opened.
  uint64_t size_at_open() const { return file_.size_at_open(); }

  // Appends up to `count` bytes to `out` (fewer only at the end of the file); answers how many.
  // Whatever the file grows to meanwhile, no more than the cap is ever read.
  Result<size_t> read_some(std::string& out, size_t count);
  // Appends the rest of the file to `out`; an error when it outgrows the cap while being read.
  Status read_rest(std::string& out);

 private:
  BoundedFile(RegularFile file, uint64_t max_bytes) : file_(std::move(file)), max_bytes_(max_bytes) {}
  Result<size_t> read_into(char* dst, size_t count);

  RegularFile file_;
  uint64_t max_bytes_ = 0;
  uint64_t read_bytes_ = 0;
};

// The whole file, under the rules of BoundedFile.
Result<std::string> read_file_bounded(const std::filesystem::path& path, uint64_t max_bytes,
                                      FileOwner owner = FileOwner::Anyone);

// "4 MiB", "256 MiB", or a count of bytes for caps that are not whole MiB.
std::string size_cap_text(uint64_t bytes);

}  // namespace qv
