// TrackRecord and CueRecord: a library track with its cues and loops as the front end receives
// it, and their compact JSON writers. Built by the library; written on the thread that
// finishes the command (window event loop or an async task).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"

namespace qv {

// One cue or loop of a track: a row of the library's cue table.
struct CueRecord {
  int64_t id = 0;
  int64_t track_id = 0;
  int32_t slot_index = 0;  // unique per track
  std::string cue_type;    // "hotcue", "loop", "memory", "intro" or "outro"
  uint64_t start_frame = 0;
  uint64_t end_frame = 0;  // 0 for a cue without an end
  std::string label;
  std::string color_hex;
};

struct TrackRecord {
  int64_t id = 0;
  std::string file_path;
  std::string file_hash_sha256;  // of the path text, 64 lower-case hex digits
  std::string title;
  std::string artist;
  std::string album;
  std::string genre;
  std::string comment;
  double duration_sec = 0.0;
  uint32_t sample_rate = 0;
  uint32_t bitrate_kbps = 0;
  double bpm = 0.0;
  std::string camelot_key;  // "1A" to "12B", or empty
  std::string musical_key;
  int32_t key_index = -1;  // 0 to 23, or -1 without a key
  int32_t energy_level = 0;
  float lufs_integrated = 0.0f;
  float autogain_db = 0.0f;
  uint64_t first_beat_frame = 0;
  // Carried as text and written as JSON strings: the front end parses them itself.
  std::string grid_anchors_json = "[]";
  std::string phrases_json = "[]";
  std::string waveform_cache_path;
  std::string stem_cache_path;
  std::string lyrics_lrc_path;
  bool has_video = false;
  int32_t play_count = 0;
  int32_t rating = 0;
  uint8_t harmonic_match_tier = 0;  // 0 to 4 against a search's reference key, else 0
  std::vector<CueRecord> cues;      // ascending slot order
};

// Appends the track as one compact JSON object: its 28 keys, then `cues`.
void serialize_track_record(const TrackRecord& track, std::string& out);
// The tracks as one JSON array, in one buffer sized up front: a long list is megabytes of
// text, and growing it step by step copies it again and again.
std::string serialize_track_list(const std::vector<TrackRecord>& tracks);
// Appends `,"cues":` and the cues as an array of objects in list order.
void serialize_cue_rows(const std::vector<CueRecord>& cues, std::string& out);

// The same records through a Writer, for records that nest them.
void write_track_record(json::Writer& writer, const TrackRecord& track);
void write_cue_record(json::Writer& writer, const CueRecord& cue);

}  // namespace qv
