// A track's analysis reaching the decks that hold it: a deck loaded with a track before its
// analysis landed plays on placeholders (no grid, unity gain) until then. Called by the analysis
// worker when an analysis lands and by a load when it stored its deck's record; both check the
// other's side after changing their own, so neither misses the other.
#pragma once

#include <cstdint>
#include <optional>

#include "app/app_state.h"
#include "common/records/track_record.h"
#include "library/track_library.h"

namespace qv {

// Sends the track's analysed grid and gain to every deck still holding it on placeholders, for
// that deck's current load, and stores the analysed record as the deck's. Answers the record
// when any deck took it; nothing when no deck holds the track on placeholders, the track is not
// analysed (yet), or the engine is not running.
std::optional<TrackRecord> apply_landed_analysis(AppState& state, TrackLibrary& library, int64_t track_id);

}  // namespace qv
