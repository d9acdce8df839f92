// The cache paths a track row keeps (waveform, stems) name files that are whole on disk: a start
// forgets the paths whose file has gone, and the stem cache's trimming forgets the files it
// removed, so such a track is analysed or separated again instead of failing to load its
// cache. Start-up thread and stem loader threads; each call takes the library's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// Empties every waveform and stem cache path whose file is not a regular file any more;
// answers how many paths were forgotten.
Result<uint64_t> library_forget_missing_cache_files(TrackLibrary& library);

// Empties the stem cache path of every row that names one of `files`.
Status library_forget_stem_cache_files(TrackLibrary& library, std::span<const std::filesystem::path> files);

}  // namespace qv
