// The built-in stem separator: three one-pole crossovers, a mid/side centre extraction and a
// transient gate split a track into vocal, instrumental, bass, kick and hi-hat, which always
// add up to the input. get_or_create_stems puts the stem cache file in front of it. Both run
// on a deck's stem loader thread.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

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

// The cache file "{cache_key}.qvstem" in the manager's stems folder when it reads back;
// otherwise waits while the manager's busy flag is set (8 × 50 ms at most), separates and
// writes the file (a write failure is dropped). Null only when separation found no memory.
// A key that is not a plain file name is not used as one: the track is separated uncached.
Ref<StemSet> get_or_create_stems(const DecodedAudio& audio, std::string_view cache_key, StemsManager& manager,
                                 const StemSleeper& sleep = sleep_for_real);

}  // namespace qv
