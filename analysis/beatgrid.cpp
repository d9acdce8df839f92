// The beat grid search. The envelope is the rise of energy per 10 ms hop of a 180 Hz low-pass
// of the mono signal; tempos from 65 to 195 BPM are scored by the autocorrelation of that
// envelope at one, two and four beats over its first 30 s, first in 0.25 BPM steps, then in
// 0.01 BPM steps around the winner.
#include "analysis/beatgrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/float_util.h"

namespace qv {
namespace {

constexpr double kDefaultBpm = 128.0;
constexpr double kMinBpm = 65.0;
constexpr double kMaxBpm = 195.0;
constexpr double kCoarseStepBpm = 0.25;
constexpr int kCoarseCount = 521;  // 65 to 195 inclusive in 0.25 steps
constexpr double kFineStepBpm = 0.01;
constexpr double kFineSpanBpm = 0.5;
constexpr size_t kMaxCorrelationHops = 3000;  // 30 s at 10 ms hops bounds the search
constexpr float kSmoothingCoeffNumerator = -1130.9734f;  // -2π × 180 Hz

BeatAnalysis short_audio_result() {
  BeatAnalysis result;
  result.bpm = kDefaultBpm;
  result.first_beat_frame = 0;
  result.anchors.push_back(GridAnchor{0, 0, kDefaultBpm});
  return result;
}

// o(l) = max(0, e(l) − e(l−1)), e the mean square of the smoothed mono signal in hop l.
std::vector<float> onset_envelope(const DecodedAudio& audio, size_t hop_frames, size_t hop_count) {
  std::vector<float> onsets(hop_count);
  const float c = std::exp(kSmoothingCoeffNumerator / static_cast<float>(audio.sample_rate));
  const float one_minus_c = 1.0f - c;
  const float* left = audio.left.data();
  const float* right = audio.right.data();
  float y = 0.0f;
  float previous_energy = 0.0f;
  for (size_t l = 0; l < hop_count; ++l) {
    float sum = 0.0f;
    const size_t begin = l * hop_frames;
    for (size_t i = begin; i < begin + hop_frames; ++i) {
      const float x = (left[i] + right[i]) * 0.5f;
      y = y * c + x * one_minus_c;
      sum += y * y;
    }
    const float energy = sum / static_cast<float>(hop_frames);
    onsets[l] = std::max(0.0f, energy - previous_energy);
    previous_energy = energy;
  }
  return onsets;
}

// Scores tempos by the envelope's autocorrelation at the lags of 1, 2 and 4 beats. Many
// tempos share their lags, so each lag's correlation is computed once.
class TempoScorer {
 public:
  TempoScorer(const std::vector<float>& onsets, double hop_seconds)
      : onsets_(onsets),
        span_(std::min(onsets.size(), kMaxCorrelationHops)),
        hop_seconds_(hop_seconds),
        correlation_(span_, 0.0),
        known_(span_, false) {}

  double score(double bpm) {
    double total = 0.0;
    for (const double multiple : {1.0, 2.0, 4.0}) {
      const double lag = std::round(60.0 / bpm / hop_seconds_ * multiple);
      if (!(lag >= 1.0 && lag < static_cast<double>(span_))) continue;
      total += correlation(static_cast<size_t>(lag)) / std::sqrt(multiple);
    }
    return total;
  }

 private:
  double correlation(size_t lag) {
    if (!known_[lag]) {
      double sum = 0.0;
      for (size_t j = 0; j + lag < span_; ++j) sum += onsets_[j] * onsets_[j + lag];
      correlation_[lag] = sum;
      known_[lag] = true;
    }
    return correlation_[lag];
  }

  const std::vector<float>& onsets_;
  size_t span_;
  double hop_seconds_;
  std::vector<double> correlation_;
  std::vector<bool> known_;
};

// The best of a sequence of scored tempos. A strictly higher score starts a new run; an equal
// positive score right after the run extends it, and the run's middle tempo wins. Tempos whose
// lags round to the same hop counts score exactly alike, so the run is the range of tempos the
// envelope cannot tell apart and its middle is the best estimate: a perfect 120 BPM click
// scores equally from 119.71 to 120.30 and reads 120.00, where the first of the run would read
// 119.71 (119.75 in the coarse steps). A best score of zero (no onsets) is no evidence of any
// tempo, so there the first candidate stays.
class BestTempoRun {
 public:
  explicit BestTempoRun(double starting_score) : best_score_(starting_score) {}

  // `may_start_on_equal` lets a run start at a score equal to the starting one: the fine search
  // starts from the coarse winner's score and refines that winner's run.
  void offer(size_t index, double score, bool may_start_on_equal) {
    if (score > best_score_) {
      best_score_ = score;
      start_ = end_ = index;
      has_run_ = true;
    } else if (score == best_score_ && best_score_ > 0.0) {
      if (has_run_ && end_ + 1 == index) {
        end_ = index;
      } else if (!has_run_ && may_start_on_equal) {
        start_ = end_ = index;
        has_run_ = true;
      }
    }
  }

  double best_score() const { return best_score_; }
  // Whether any candidate won; if so, `winner` is the lower middle of its run.
  bool has_run() const { return has_run_; }
  size_t winner() const { return start_ + (end_ - start_) / 2; }

 private:
  double best_score_;
  size_t start_ = 0;
  size_t end_ = 0;
  bool has_run_ = false;
};

double search_tempo(const std::vector<float>& onsets, double hop_seconds) {
  TempoScorer scorer(onsets, hop_seconds);

  std::vector<double> coarse(kCoarseCount);
  double bpm = kMinBpm;
  for (int i = 0; i < kCoarseCount; ++i, bpm += kCoarseStepBpm) coarse[static_cast<size_t>(i)] = bpm;
  BestTempoRun coarse_best(-1.0);
  for (size_t i = 0; i < coarse.size(); ++i) coarse_best.offer(i, scorer.score(coarse[i]), false);
  const double coarse_bpm = coarse_best.has_run() ? coarse[coarse_best.winner()] : kDefaultBpm;

  const double lo = std::max(kMinBpm, coarse_bpm - kFineSpanBpm);
  const double hi = std::min(kMaxBpm, coarse_bpm + kFineSpanBpm);
  std::vector<double> fine;
  for (double b = lo; b <= hi; b += kFineStepBpm) fine.push_back(b);
  BestTempoRun fine_best(coarse_best.best_score());
  for (size_t i = 0; i < fine.size(); ++i) fine_best.offer(i, scorer.score(fine[i]), true);
  return fine_best.has_run() ? fine[fine_best.winner()] : coarse_bpm;
}

// The phase (in hops, below one beat) whose beat positions collect the most onset energy; the
// first phase wins ties.
size_t search_phase(const std::vector<float>& onsets, double beat_hops) {
  const size_t hop_count = onsets.size();
  const auto phases = static_cast<size_t>(std::round(beat_hops));
  double best_sum = -1.0;
  size_t best_phase = 0;
  for (size_t phase = 0; phase < phases; ++phase) {
    double sum = 0.0;
    for (double q = 0.0;; q += 1.0) {
      const size_t hop = phase + static_cast<size_t>(std::round(q * beat_hops));
      if (hop >= hop_count) break;
      sum += onsets[hop];
    }
    if (sum > best_sum) {
      best_sum = sum;
      best_phase = phase;
    }
  }
  return best_phase;
}

}  // namespace

BeatAnalysis detect_beatgrid(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  const uint32_t sample_rate = audio.sample_rate;
  // A rate of 0 has no time base to measure beats in.
  if (sample_rate == 0 || frames < uint64_t{2} * sample_rate) return short_audio_result();

  const size_t hop_frames = std::max<size_t>(128, sample_rate / 100);
  const size_t hop_count = static_cast<size_t>(frames / hop_frames);
  const std::vector<float> onsets = onset_envelope(audio, hop_frames, hop_count);
  const double hop_seconds = static_cast<double>(hop_frames) / static_cast<double>(sample_rate);

  BeatAnalysis result;
  result.bpm = std::round(search_tempo(onsets, hop_seconds) * 100.0) / 100.0;

  const double beat_frames = 60.0 / result.bpm * static_cast<double>(sample_rate);
  const double beat_hops = std::max(1.0, beat_frames / static_cast<double>(hop_frames));
  result.first_beat_frame = search_phase(onsets, beat_hops) * hop_frames;
  result.anchors.push_back(GridAnchor{result.first_beat_frame, 0, result.bpm});

  const double beats =
      std::floor(std::max(0.0, (static_cast<double>(frames) - static_cast<double>(result.first_beat_frame)) / beat_frames));
  result.phrases = layout_phrases(saturating_cast<int32_t>(beats));
  return result;
}

}  // namespace qv
