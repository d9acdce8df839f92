// Files the program writes are written beside their final name and renamed over it, so a
// crash or a full disk leaves either the old file or the new one, never half of one.
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

#include "common/result.h"

namespace qv {

// Who may read a file written here: everyone (0644), or its owner alone (0600) for a secret.
enum class FileAccess { Shared, OwnerOnly };

// The most that a temporary file's name adds to the final name; a final name must leave room
// for it within the file system's 255 bytes.
inline constexpr size_t kAtomicTempSuffixMaxBytes = 52;

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to disk and renames
// it to `path`. On failure the temporary file is removed and `path` is untouched.
Status write_file_atomic(const std::filesystem::path& path, std::span<const unsigned char> bytes,
                         FileAccess access = FileAccess::Shared);
Status write_file_atomic(const std::filesystem::path& path, std::string_view text,
                         FileAccess access = FileAccess::Shared);

// Removes the temporary files that writes of another process left under `root` (its folders
// too, links not followed): a crash between creating one and its rename leaves it for good.
// Only regular files whose names have exactly the writer's pattern go, never a user's file
// that merely looks similar ("My Set.qvpl.tmp-2024-05"). Temporary files of this process are never touched. Answers how many were removed. Meant for
// start-up, once this process alone writes the folder.
size_t remove_atomic_write_leftovers(const std::filesystem::path& root);

// The same for a file written piece by piece (large caches that are converted block by block).
// Nothing appears at `path` until commit() succeeds; a writer dropped without a successful
// commit removes its temporary file. One thread uses a writer.
class AtomicFileWriter {
 public:
  // Creates the temporary file beside `path`; the folder must exist.
  static Result<AtomicFileWriter> create(const std::filesystem::path& path, FileAccess access = FileAccess::Shared);

  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Appends all of `bytes`; the first failure is kept and answered again by commit().
  Status write(std::span<const unsigned char> bytes);
  // Syncs, closes and renames the file over the final path.
  Status commit();

 private:
  AtomicFileWriter(std::filesystem::path path, std::filesystem::path temp, int fd);
  void discard();

  std::filesystem::path path_;
  std::filesystem::path temp_;
  int fd_ = -1;
  int failed_errno_ = 0;
};

}  // namespace qv
