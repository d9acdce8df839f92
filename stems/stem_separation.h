// The built-in stem separator: three one-pole crossovers, a mid/side centre extraction and a
// transient gate split a track into vocal, instrumental, bass, kick and hi-hat, which always
// add up to the input. get_or_create_stems puts the stem cache file in front of it. Both run
// on a deck's stem loader thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/shared_data.h"
#include "common/ref_counted.h"

namespace qv {

class StemsManager;

// One pass over the track in 32-bit float, each stem rounded once to half floats as it is
// stored. Null ("no stems") when the five stems cannot be allocated: the deck then keeps
// playing its mix.
Ref<StemSet> separate_stems_algorithmic(const DecodedAudio& audio);

// How the busy wait sleeps; tests hand in a fake clock.
using StemSleeper = std::function<void(std::chrono::milliseconds)>;
void sleep_for_real(std::chrono::milliseconds duration);

// The stems of a track, and what became of its cache file.
struct StemsFound {
  Ref<StemSet> stems;  // null only when separation found no memory
  std::filesystem::path cache_file;  // read, or written whole; empty when there is none
  std::string cache_skipped;         // why no cache file was written (empty when none was due)
  std::vector<std::filesystem::path> removed;  // cache files removed to keep the folder under its cap
};

// The cache file "{cache_key}.qvstem" in the manager's stems folder when it reads back (marked
// as used now); otherwise waits while the manager's busy flag is set (8 × 50 ms at most),
// separates, and writes the file where the manager's limits leave room. A key that is not a
// plain file name is not used as one: the track is separated uncached.
StemsFound get_or_create_stems(const DecodedAudio& audio, std::string_view cache_key, StemsManager& manager,
                               const StemSleeper& sleep = sleep_for_real);

}  // namespace qv
