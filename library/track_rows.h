// The converters that build tracks and cues from result rows, and the column lists every
// track and cue query selects. Run on the thread that holds the library's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/records/track_record.h"
#include "common/result.h"
#include "library/sqlite_statement.h"

namespace qv {

// Every query that builds a track selects exactly these columns in this order.
inline constexpr std::string_view track_columns =
    "id, file_path, file_hash_sha256, title, artist, album, genre, comment, duration_sec, "
    "sample_rate, bitrate_kbps, bpm, camelot_key, musical_key, key_index, energy_level, "
    "lufs_integrated, autogain_db, first_beat_frame, grid_anchors_json, phrases_json, "
    "waveform_cache_path, stem_cache_path, lyrics_lrc_path, has_video, play_count, rating";

inline constexpr std::string_view cue_columns =
    "id, track_id, slot_index, cue_type, start_frame, end_frame, label, color_hex";

// A track without cues and with tier 0, or the conversion error's text.
Result<TrackRecord> track_from_row(sqlite3_stmt* row);
Result<CueRecord> cue_from_row(sqlite3_stmt* row);

// Steps the statement to its end. Rows that do not convert are left out; a failed step is
// the caller's error, never a shorter list.
template <class T, class Convert>
Result<std::vector<T>> collect_rows(Statement& stmt, Convert convert) {
  std::vector<T> rows;
  for (;;) {
    Result<Statement::Step> step = stmt.step();
    if (!step) return std::move(step).take_error();
    if (*step == Statement::Step::Done) return rows;
    Result<T> row = convert(stmt.get());
    if (row) rows.push_back(std::move(row).value());
  }
}

inline Result<std::vector<TrackRecord>> collect_track_rows(Statement& stmt) {
  return collect_rows<TrackRecord>(stmt, track_from_row);
}
inline Result<std::vector<CueRecord>> collect_cue_rows(Statement& stmt) {
  return collect_rows<CueRecord>(stmt, cue_from_row);
}

}  // namespace qv
