// The grid and phrase texts stored in a track's row: compact JSON lists of anchors and of
// phrases, and the tolerant reader that turns a grid text back into anchors for deck loading.
// Any thread; no state.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/phrases.h"
#include "audio/shared_data.h"

namespace qv {

// [{"sample_frame":0,"beat_index":0,"bpm":128.0}]: bpm as the shortest text that reads back
// as the same double, always with a fraction; a non-finite bpm as null; no anchors as "[]".
std::string grid_anchors_json(std::span<const GridAnchor> anchors);

// The grid text of a list that holds `anchor` alone.
std::string serialize_grid_anchor(const GridAnchor& anchor);

// The grid text of a track whose analysis found no beat: one anchor without a tempo. It reads
// back as no grid (a null tempo is no number), and it tells the track's row from one whose
// analysis never ran, whose grid text is "[]".
inline constexpr std::string_view kNoBeatGridJson = R"([{"sample_frame":0,"beat_index":0,"bpm":null}])";

// [{"label":"Intro","start_beat":0,"end_beat":16,"color_hex":"#06B6D4"}], or "[]".
std::string phrases_json(std::span<const Phrase> phrases);

// Reads a grid text: one JSON list whose elements are objects with `sample_frame`,
// `beat_index` and `bpm` (any order, other keys skipped, each exactly once) or lists of those
// three values in that order. Anything wrong anywhere gives the empty list, never part of one.
std::vector<GridAnchor> parse_grid_anchors(std::string_view text);

}  // namespace qv
