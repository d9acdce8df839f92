// Runs the stages in order: digest, beat grid, key and loudness, waveform file. The audio is
// borrowed, never copied.
#include "analysis/track_analysis.h"

#include "analysis/beatgrid.h"
#include "analysis/beatgrid_json.h"
#include "analysis/file_hash.h"
#include "analysis/key_detector.h"
#include "analysis/waveform_pyramid.h"

namespace qv {

// Runs the analysis as a chain in which later stages use earlier results: the beat grid's first
// beat and tempo clock the key detection, and the loudness that stage measures goes into the
// waveform file. The result is filled in only after that file is written, so a failed write
// returns an error and no partial analysis.
Result<AnalysisResult> analyze_track(const DecodedAudio& audio, std::string_view key,
                                     const std::filesystem::path& waveform_folder) {
  Result<std::string> digest = file_hash_sha256(key);
  if (!digest) return std::move(digest).take_error();

  const BeatAnalysis beats = detect_beatgrid(audio);
  const KeyAnalysis tonal = detect_key(audio, BarClock{beats.first_beat_frame, beats.bpm});

  // The digest is read here for the file name and moved into the result only later; moving it
  // earlier would leave the name built from a moved-from string.
  const std::filesystem::path waveform_path = waveform_folder / waveform_file_name(*digest);
  if (Status written = build_waveform_cache(waveform_path, audio, tonal.lufs_integrated); !written) {
    return std::move(written).take_error();
  }

  AnalysisResult result;
  result.file_hash_sha256 = std::move(*digest);
  // A rate of 0 counts as 1 so that the duration stays finite.
  result.duration_sec = static_cast<double>(audio.frames) / static_cast<double>(audio.sample_rate == 0 ? 1 : audio.sample_rate);
  // The rate is stored as it came: with a rate of 0, this stays 0 while the duration equals the
  // frame count.
  result.sample_rate = audio.sample_rate;
  result.bpm = beats.bpm;
  result.camelot_key = tonal.camelot_key;
  result.musical_key = tonal.musical_key;
  result.key_index = tonal.key_index;
  result.energy_level = tonal.energy_level;
  result.lufs_integrated = tonal.lufs_integrated;
  result.autogain_db = tonal.autogain_db;
  result.first_beat_frame = beats.first_beat_frame;
  result.grid_anchors_json = beats.anchors.empty() ? std::string(kNoBeatGridJson) : grid_anchors_json(beats.anchors);
  result.phrases_json = phrases_json(beats.phrases);
  result.waveform_cache_path = path_text(waveform_path);
  return result;
}

}  // namespace qv
