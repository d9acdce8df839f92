// Writers of TrackRecord and CueRecord: a fixed sequence of keys in field order, every key
// always present, straight into the answer's buffer. Run on the thread that answers.
#include "common/records/track_record.h"

namespace qv {

namespace {

void write_cues(json::Writer& w, const std::vector<CueRecord>& cues) {
  w.key("cues");
  w.begin_array();
  for (const CueRecord& cue : cues) write_cue_record(w, cue);
  w.end_array();
}

}  // namespace

void write_cue_record(json::Writer& w, const CueRecord& cue) {
  w.begin_object();
  w.field("id", cue.id);
  w.field("track_id", cue.track_id);
  w.field("slot_index", cue.slot_index);
  w.field("cue_type", cue.cue_type);
  w.field("start_frame", cue.start_frame);
  w.field("end_frame", cue.end_frame);
  w.field("label", cue.label);
  w.field("color_hex", cue.color_hex);
  w.end_object();
}

void write_track_record(json::Writer& w, const TrackRecord& t) {
  w.begin_object();
  w.field("id", t.id);
  w.field("file_path", t.file_path);
  w.field("file_hash_sha256", t.file_hash_sha256);
  w.field("title", t.title);
  w.field("artist", t.artist);
  w.field("album", t.album);
  w.field("genre", t.genre);
  w.field("comment", t.comment);
  w.field("duration_sec", t.duration_sec);
  w.field("sample_rate", t.sample_rate);
  w.field("bitrate_kbps", t.bitrate_kbps);
  w.field("bpm", t.bpm);
  w.field("camelot_key", t.camelot_key);
  w.field("musical_key", t.musical_key);
  w.field("key_index", t.key_index);
  w.field("energy_level", t.energy_level);
  w.field("lufs_integrated", t.lufs_integrated);
  w.field("autogain_db", t.autogain_db);
  w.field("first_beat_frame", t.first_beat_frame);
  w.field("grid_anchors_json", t.grid_anchors_json);
  w.field("phrases_json", t.phrases_json);
  w.field("waveform_cache_path", t.waveform_cache_path);
  w.field("stem_cache_path", t.stem_cache_path);
  w.field("lyrics_lrc_path", t.lyrics_lrc_path);
  w.field("has_video", t.has_video);
  w.field("play_count", t.play_count);
  w.field("rating", t.rating);
  w.field("harmonic_match_tier", t.harmonic_match_tier);
  write_cues(w, t.cues);
  w.end_object();
}

void serialize_track_record(const TrackRecord& track, std::string& out) {
  json::Writer w(out);
  write_track_record(w, track);
}

std::string serialize_track_list(const std::vector<TrackRecord>& tracks) {
  // Keys, numbers and punctuation take about 700 bytes per track and 130 per cue; the texts
  // come on top, and a quarter more for their escapes (the grid and phrase texts are JSON).
  size_t estimate = 2;
  for (const TrackRecord& t : tracks) {
    estimate += 720 + t.file_path.size() + t.file_hash_sha256.size() + t.title.size() + t.artist.size() +
                t.album.size() + t.genre.size() + t.comment.size() + t.camelot_key.size() + t.musical_key.size() +
                t.grid_anchors_json.size() + t.phrases_json.size() + t.waveform_cache_path.size() +
                t.stem_cache_path.size() + t.lyrics_lrc_path.size();
    for (const CueRecord& c : t.cues) estimate += 140 + c.cue_type.size() + c.label.size() + c.color_hex.size();
  }
  std::string out;
  out.reserve(estimate + estimate / 4);
  json::append_list(out, tracks, serialize_track_record);
  return out;
}

void serialize_cue_rows(const std::vector<CueRecord>& cues, std::string& out) {
  out += ',';
  json::Writer w(out);
  write_cues(w, cues);
}

}  // namespace qv
