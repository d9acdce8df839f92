// Tracks and cues as they come out of the database, and the converters that build them from
// result rows. The shared track and cue records are not in the tree yet; these plain structs
// carry the same fields in the same order until they are.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"
#include "library/sqlite_statement.h"

namespace qv {

struct CueRow {
  int64_t id = 0;
  int64_t track_id = 0;
  int32_t slot_index = 0;
  std::string cue_type;
  uint64_t start_frame = 0;
  uint64_t end_frame = 0;
  std::string label;
  std::string color_hex;
};

struct TrackRow {
  int64_t id = 0;
  std::string file_path;
  std::string file_hash_sha256;
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  std::string comment;
  double duration_sec = 0.0;
  uint32_t sample_rate = 0;
  uint32_t bitrate_kbps = 0;
  double bpm = 0.0;
  std::string camelot_key;
  std::string musical_key;
  int32_t key_index = 0;
  int32_t energy_level = 0;
  float lufs_integrated = 0.0f;
  float autogain_db = 0.0f;
  uint64_t first_beat_frame = 0;
  std::string grid_anchors_json;
  std::string phrases_json;
  std::string waveform_cache_path;
  std::string stem_cache_path;
  std::string lyrics_lrc_path;
  bool has_video = false;
  int32_t play_count = 0;
  int32_t rating = 0;
  uint8_t harmonic_match_tier = 0;
  std::vector<CueRow> cues;
};

// Every query that builds a track selects exactly these columns in this order.
inline constexpr std::string_view track_columns =
    "id, file_path, file_hash_sha256, title, artist, album, genre, comment, duration_sec, "
    "sample_rate, bitrate_kbps, bpm, camelot_key, musical_key, key_index, energy_level, "
    "lufs_integrated, autogain_db, first_beat_frame, grid_anchors_json, phrases_json, "
    "waveform_cache_path, stem_cache_path, lyrics_lrc_path, has_video, play_count, rating";

inline constexpr std::string_view cue_columns =
    "id, track_id, slot_index, cue_type, start_frame, end_frame, label, color_hex";

// A track without cues and with tier 0, or the conversion error's text.
Result<TrackRow> track_from_row(sqlite3_stmt* row);
Result<CueRow> cue_from_row(sqlite3_stmt* row);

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

inline Result<std::vector<TrackRow>> collect_track_rows(Statement& stmt) {
  return collect_rows<TrackRow>(stmt, track_from_row);
}
inline Result<std::vector<CueRow>> collect_cue_rows(Statement& stmt) {
  return collect_rows<CueRow>(stmt, cue_from_row);
}

}  // namespace qv
