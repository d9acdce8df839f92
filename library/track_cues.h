// The cues of a list of tracks, read in one statement instead of one per track. Run on the
// thread that holds the library's lock.
#pragma once

#include <span>

#include "common/records/track_record.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// Sets each track's cues (slot order) from the table; a track named twice gets them twice.
// A failed step is an error and leaves the cues of tracks not yet reached empty.
Status attach_cues(TrackLibrary::Connection& conn, std::span<TrackRecord> tracks);

}  // namespace qv
