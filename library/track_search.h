// The track search: one query over `tracks` with full text, crate or smart-crate rules, stems,
// tempo and key filters, each track's cues, and the harmonic tier against a reference key.
// Runs on the blocking pool (search command, gig check); holds the library's lock throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/track_list_answer.h"
#include "common/records/track_record.h"
#include "common/records/track_search_filter.h"
#include "common/result.h"
#include "library/track_library.h"

namespace qv {

inline constexpr uint64_t kSearchRowCap = 5000;

// 1 same key, 2 same letter one step away, 3 same number other letter, 4 same letter two or
// seven steps up; 0 otherwise, also when either key does not parse.
uint8_t harmonic_match_tier(std::string_view track_key, std::string_view reference_key);

// Ascending tier; tracks of one tier keep their order.
void sort_tracks_by_harmonic_tier(std::vector<TrackRecord>& tracks);

// The FTS5 expression for a query: each word, stripped of double quotes, as the string
// "word"* (a prefix phrase), so punctuation inside a word is never query syntax; words left
// empty are skipped. Empty when nothing remains.
std::string fts_match_expression(std::string_view query);

// At most the effective limit (0 reads as 1, above 5000 as 5000) rows in ascending id, each
// with its cues; with `master_camelot` every track carries its tier, and with `harmonic_only`
// as well tier 0 is dropped and the rest ordered by tier. A track without an analysis of its
// own (see holds_analysis) has tier 0 and meets no tempo or key condition, a smart crate's
// included; nor does a track whose analysis found no beat (tempo 0) meet a tempo condition, nor
// one without pitched content (no key) a key condition. A database failure, including a
// failed step part-way, is the error. Reading stops with "Answer too large: ask for fewer
// tracks" once the list, written as an answer, would pass `answer_budget` bytes.
Result<std::vector<TrackRecord>> library_search_tracks(TrackLibrary& library, const TrackSearchFilter& filter,
                                                       size_t answer_budget = kNoAnswerBudget);

// One page of the same search for callers that must see every matching track (the gig check):
// only tracks with an id above `after_id`, at most `page_size` rows (capped like the limit).
Result<std::vector<TrackRecord>> library_search_tracks_after(TrackLibrary& library, const TrackSearchFilter& filter,
                                                             int64_t after_id, uint64_t page_size);

}  // namespace qv
