// The gig check: every track of a crate (or of the whole library) must have its audio file on
// disk, a beat grid and a waveform cache file; what analysis can repair is repaired on the
// spot. Runs on the blocking pool; the library's lock is taken per page and per statement.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "common/records/gig_crate_report.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// Tracks are read a page at a time, in ascending id, until none is left: a crate of any size is
// checked whole. `engine_overloaded` is polled in 60 ms steps before each track that needs
// analysis. The error is the search's text.
Result<GigCrateReport> verify_crate_for_gig_blocking(TrackLibrary& library, std::optional<int64_t> crate_id,
                                                     const std::function<bool()>& engine_overloaded);

}  // namespace qv
