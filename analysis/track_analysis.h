// The whole analysis of one decoded track: digest, beat grid and phrases, key, loudness,
// auto-gain and energy, and the waveform cache file written on the way. Blocks on the caller's
// thread (import, background analysis, start-up); keeps no state, so several may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/shared_data.h"
#include "common/result.h"

namespace qv {

// The fourteen values the library stores in a track's row, in the order of its columns.
struct AnalysisResult {
  std::string file_hash_sha256;  // SHA-256 of the analysis key, 64 lower-case hex digits
  double duration_sec = 0.0;
  uint32_t sample_rate = 0;
  double bpm = 0.0;  // a multiple of 0.01; 0 where the track has no beat (and kNoBeatGridJson)
  std::string camelot_key;  // empty where the track has no pitched content
  std::string musical_key;
  int32_t key_index = 0;  // kNoKey where the track has no pitched content
  int32_t energy_level = 0;
  float lufs_integrated = 0.0f;
  float autogain_db = 0.0f;
  uint64_t first_beat_frame = 0;
  std::string grid_anchors_json;
  std::string phrases_json;
  std::string waveform_cache_path;
};

// `key` is the track's path text (UTF-8); its digest names the waveform file written into
// `waveform_folder` (created when missing). The only failure is writing that file; its error
// is the system's message.
Result<AnalysisResult> analyze_track(const DecodedAudio& audio, std::string_view key,
                                     const std::filesystem::path& waveform_folder);

}  // namespace qv
