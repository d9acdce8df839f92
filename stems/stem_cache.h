// The stem cache file (.qvstem): a track's five stems as binary16 samples behind a 17-byte
// header, so that loading the track again skips separation. Read and written on the stem
// loader threads and the start-up thread; every call uses its own file handle.
#pragma once

#include <cstdint>
#include <filesystem>

#include "audio/shared_data.h"
#include "common/ref_counted.h"
#include "common/result.h"

namespace qv {

inline constexpr uint64_t kStemCacheHeaderBytes = 17;
// Two channels of two bytes per frame, five stems.
inline constexpr uint64_t kStemCacheBytesPerFrame = 20;

// Reads the whole file. Errors: "Invalid QVSTEM magic", "failed to fill whole buffer" for a
// file shorter than its header promises (found before anything is allocated), or the
// system's text for an open or read failure.
Result<Ref<StemSet>> read_stem_cache(const std::filesystem::path& path);

// Writes the set under a temporary name and renames it over `path`, creating the folder
// first; an old file at `path` stays whole until the new one is complete. A set whose stems
// hold fewer samples than its frame count is refused.
Status write_stem_cache(const std::filesystem::path& path, const StemSet& stems);

}  // namespace qv
