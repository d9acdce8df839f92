// Cue and loop rows of a track: one row per slot, rewritten in place when the slot is saved
// again. Called from the `save_hot_cue` command (window event loop) and the start-up thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.h"
#include "library/track_library.h"

namespace qv {

// Inserts the cue, or rewrites the slot's existing row (keeping its id) whatever its old
// type. Nothing is validated here; the table's CHECK and foreign key refuse a bad type or an
// unknown track with SQLite's message.
Status library_upsert_cue(TrackLibrary& library, int64_t track_id, int32_t slot_index,
                          std::string_view cue_type, int64_t start_frame, int64_t end_frame,
                          std::string_view label, std::string_view color_hex);

// The work of `save_hot_cue`: a "hotcue" without an end frame.
Status save_hot_cue(TrackLibrary& library, int64_t track_id, int32_t slot_index, int64_t start_frame,
                    std::string_view label, std::string_view color_hex);

}  // namespace qv
