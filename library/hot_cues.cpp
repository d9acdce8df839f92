// The cue upsert: one statement, so a slot never holds two rows even with concurrent saves.
#include "library/hot_cues.h"

#include "library/sqlite_statement.h"

namespace qv {

// Writes cue rows through a single upsert that save_hot_cue shares. The conflict target needs the
// table's UNIQUE(track_id, slot_index): saving slot 3 of a track twice leaves one row with the
// second call's values. Because the statement names every column it writes, an empty colour is
// stored as empty and the column default does not apply.
Status library_upsert_cue(TrackLibrary& library, int64_t track_id, int32_t slot_index,
                          std::string_view cue_type, int64_t start_frame, int64_t end_frame,
                          std::string_view label, std::string_view color_hex) {
  // Held until the return, so the statement runs under the library's lock.
  TrackLibrary::Connection conn = library.lock();
  return execute(conn.db(),
                 "INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame, end_frame, label, "
                 "color_hex) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT(track_id, slot_index) DO UPDATE "
                 "SET cue_type=excluded.cue_type, start_frame=excluded.start_frame, "
                 "end_frame=excluded.end_frame, label=excluded.label, color_hex=excluded.color_hex",
                 track_id, slot_index, cue_type, start_frame, end_frame, label, color_hex);
}

Status save_hot_cue(TrackLibrary& library, int64_t track_id, int32_t slot_index, int64_t start_frame,
                    std::string_view label, std::string_view color_hex) {
  // 0 is also the column's default for end_frame.
  return library_upsert_cue(library, track_id, slot_index, "hotcue", start_frame, 0, label, color_hex);
}

}  // namespace qv
