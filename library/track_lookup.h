// Reading tracks with their cues, correcting a track's tags, tempo and key, and recording its
// cache files. Called from commands (window event loop and blocking pool), the deck loader
// and the stem loader threads; each call takes the library's lock for its own statements.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/records/track_list_answer.h"
#include "common/result.h"
#include "library/track_library.h"
#include "library/track_rows.h"

namespace qv {

inline constexpr const char* no_rows_message = "Query returned no rows";

// The track with its cues in ascending slot order; "Query returned no rows" for an unknown id.
Result<TrackRecord> library_get_track(TrackLibrary& library, int64_t track_id);

// The tracks that a list of ids names, each read once however often it is named.
struct TrackLookup {
  std::vector<TrackRecord> tracks;  // in the order the ids first name them
  std::vector<uint32_t> order;      // the list as asked: per id that names a track, its index in `tracks`
};

// An id without a track, or whose row does not convert, is left out; a database failure fails
// the whole call. Reading stops with "Answer too large: ask for fewer tracks" once the list as
// asked, written as an answer, would pass `answer_budget` bytes.
Result<TrackLookup> library_get_tracks_by_ids(TrackLibrary& library, std::span<const int64_t> track_ids,
                                              size_t answer_budget = kNoAnswerBudget);

// Trims the four tags, clamps the tempo into 20..300 (NaN gives 20; 0, no tempo, stays 0),
// trims and upper-cases the key (empty, no key, stays empty), stores them, and answers the
// re-read track. Without a tempo or a key the row keeps its own: a tag edit writes no value
// that nobody measured or typed.
Result<TrackRecord> library_update_track_metadata(TrackLibrary& library, int64_t track_id,
                                               std::string_view title, std::string_view artist,
                                               std::string_view album, std::string_view genre,
                                               std::optional<double> bpm,
                                               std::optional<std::string_view> camelot_key);

// An id without a row changes nothing and is no error.
Status library_set_waveform_cache_path(TrackLibrary& library, int64_t track_id, std::string_view path);
Status library_set_stem_cache_path(TrackLibrary& library, int64_t track_id, std::string_view path);

// How many tracks the library holds (start-up decides on the starter pack by it).
Result<int64_t> library_track_count(TrackLibrary& library);

}  // namespace qv
