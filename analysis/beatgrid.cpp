// The beat grid: the tempo search over the onset envelopes, the beat fit that refines it to a
// hundredth of a BPM and places the first beat on the first kick, the move onto the first beat
// of a bar where the harmony tells where bars start, and the phrase layout.
#include "analysis/beatgrid.h"

#include <algorithm>
#include <cmath>

#include "analysis/bar_phase.h"
#include "analysis/beat_fit.h"
#include "analysis/onset_envelope.h"
#include "analysis/tempo_search.h"
#include "common/float_util.h"

namespace qv {
namespace {

constexpr double kDefaultBpm = 128.0;

BeatAnalysis short_audio_result() {
  BeatAnalysis result;
  result.bpm = kDefaultBpm;
  result.first_beat_frame = 0;
  result.anchors.push_back(GridAnchor{0, 0, kDefaultBpm});
  return result;
}

}  // namespace

BeatAnalysis detect_beatgrid(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  const uint32_t sample_rate = audio.sample_rate;
  // A rate of 0 has no time base to measure beats in.
  if (sample_rate == 0 || frames < uint64_t{2} * sample_rate) return short_audio_result();

  const size_t hop_frames = std::max<size_t>(128, sample_rate / 100);
  const size_t hop_count = static_cast<size_t>(frames / hop_frames);
  const OnsetEnvelopes envelopes = onset_envelopes(audio, hop_frames, hop_count);
  const double hop_seconds = static_cast<double>(hop_frames) / static_cast<double>(sample_rate);

  const double searched_bpm = search_tempo(envelopes, hop_seconds);
  // No beat (silence, noise, a held tone): no tempo, no grid, no phrases.
  if (!(searched_bpm > 0.0)) return BeatAnalysis{{}, 0.0, 0, {}};
  const BeatFit tempo = fit_beats(envelopes, hop_seconds, searched_bpm);
  BeatAnalysis result;
  result.bpm = tempo.bpm;
  // The first kick may be a pickup, or follow a softer bar one: the grid's 1.1 is a bar's first beat.
  const double first_beat_hops =
      onto_bar_one(audio, envelopes, hop_frames, tempo.first_beat_hops, 60.0 / tempo.bpm / hop_seconds);
  // A kick on frame 0 may fit a hair before it: the grid starts at the track's first frame.
  const double first_frame = std::round(first_beat_hops * static_cast<double>(hop_frames));
  result.first_beat_frame = std::min(saturating_cast<uint64_t>(std::max(0.0, first_frame)), frames - 1);
  result.anchors.push_back(GridAnchor{result.first_beat_frame, 0, result.bpm});

  const double beat_frames = 60.0 / result.bpm * static_cast<double>(sample_rate);
  const double beats =
      std::floor(std::max(0.0, (static_cast<double>(frames) - static_cast<double>(result.first_beat_frame)) / beat_frames));
  result.phrases = layout_phrases(saturating_cast<int32_t>(beats));
  return result;
}

}  // namespace qv
