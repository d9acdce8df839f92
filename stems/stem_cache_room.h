// How much of the disk the stem cache may take. A cache file is a convenience (the deck plays
// its stems from memory without one), so it is never written where it would leave the disk
// nearly full, and the folder is kept under a cap by removing the files used longest ago. Runs
// on the stem loader threads and the start-up thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/shared_data.h"
#include "common/result.h"

namespace qv {

struct StemCacheLimits {
  // A write must leave at least the larger of these free on the disk.
  uint64_t min_free_bytes = 1ull << 30;
  double min_free_share = 0.05;
  // The folder holds at most the smaller of these.
  uint64_t max_cache_bytes = 20ull << 30;
  double max_cache_share = 0.10;
};

// What became of a cache file that was to be written: its path once it is whole on disk (empty
// otherwise, with the reason), and the files removed to keep the folder under its cap.
struct StemCacheWrite {
  std::filesystem::path path;
  std::string skipped;
  std::vector<std::filesystem::path> removed;
};

// Writes `stems` to `path` (temporary name, sync, rename) when, counting the other cache files
// being written at the same time, it leaves the disk its margin and fits under the cap once the
// least recently used files are removed; those are removed only when the file is then written.
// The reason it was skipped names one size per limit ("the disk is nearly full (only 820 MB
// would stay free; the stem cache leaves at least 1.1 GB)").
StemCacheWrite write_stem_cache_within_limits(const std::filesystem::path& path, const StemSet& stems,
                                              const StemCacheLimits& limits);

// Marks a cache file as used now (its modification time: access times are often not kept).
void touch_stem_cache(const std::filesystem::path& path);

}  // namespace qv
