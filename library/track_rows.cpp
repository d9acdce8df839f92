// Row converters for tracks and cues, by column position.
#include "library/track_rows.h"

#include "library/row_reader.h"

namespace qv {

// The statement must be standing on a row, selected with `track_columns`: the numbers are
// positions in that list, counted from 0, so `bpm`, its twelfth name, is read at 11. A column
// inserted mid-list shifts every number after it.
Result<TrackRecord> track_from_row(sqlite3_stmt* row) {
  TrackRecord t;
  RowReader r(row);
  r.int64(0, t.id);
  r.text(1, t.file_path);
  r.text(2, t.file_hash_sha256);
  r.text(3, t.title);
  r.text(4, t.artist);
  r.text(5, t.album);
  r.text(6, t.genre);
  r.text(7, t.comment);
  r.real(8, t.duration_sec);
  r.low_u32(9, t.sample_rate);
  r.low_u32(10, t.bitrate_kbps);
  r.real(11, t.bpm);
  r.text(12, t.camelot_key);
  r.text(13, t.musical_key);
  r.int32(14, t.key_index);
  r.int32(15, t.energy_level);
  r.real32(16, t.lufs_integrated);
  r.real32(17, t.autogain_db);
  r.u64(18, t.first_beat_frame);
  r.text(19, t.grid_anchors_json);
  r.text(20, t.phrases_json);
  r.text(21, t.waveform_cache_path);
  r.text(22, t.stem_cache_path);
  r.text(23, t.lyrics_lrc_path);
  r.flag(24, t.has_video);
  r.int32(25, t.play_count);
  r.int32(26, t.rating);
  // One check covers all the reads above; a failure discards the whole track, which `collect_rows`
  // then skips and `library_get_track` returns as its error.
  if (!r.ok()) return make_error(r.error());
  return t;
}

// Positions follow `cue_columns` in the same way, so `label` is 6.
Result<CueRecord> cue_from_row(sqlite3_stmt* row) {
  CueRecord c;
  RowReader r(row);
  r.int64(0, c.id);
  r.int64(1, c.track_id);
  r.int32(2, c.slot_index);
  r.text(3, c.cue_type);
  r.u64(4, c.start_frame);
  r.u64(5, c.end_frame);
  r.text(6, c.label);
  r.text(7, c.color_hex);
  if (!r.ok()) return make_error(r.error());
  return c;
}

}  // namespace qv
