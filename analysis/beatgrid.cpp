// The beat grid search. The envelope is the rise of energy per 10 ms hop of a 180 Hz low-pass
// of the mono signal. A search scores tempos from 65 to 195 BPM by the autocorrelation of that
// envelope at one, two and four beats over its first 30 s; it picks the octave, but it sees
// tempo only through lags of whole hops (a 128 BPM track read 127.66, and a grid at that tempo
// drifts off the kicks within bars). The refinement then fits the beat period and phase to the
// whole envelope at sub-hop resolution, within ±1 % of the search's tempo.
#include "analysis/beatgrid.h"

#include <algorithm>
#include <cmath>
#include <optional>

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

// The refinement's reach around the search's tempo, as a ratio of periods.
constexpr double kRefineSpan = 1.01;
// Phases of the period fit are told apart in quarter hops.
constexpr int kPhaseBinsPerHop = 4;
// A kick's rise spans about two hops; each predicted beat looks for its onset this far either
// side, which also covers the hop the first (folded) fit may be off by at its span's ends.
constexpr double kBeatWindowHops = 2.5;
constexpr int kFitRounds = 3;
// A beat "has a kick" when the onset around it reaches this share of the median beat's.
constexpr double kKickShareOfMedian = 0.3;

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

// The tempo of the best autocorrelation score: 0.25 BPM steps, then 0.01 BPM steps around the
// winner; only a strictly higher score wins, so among equal scores the slowest tempo stays.
double search_tempo(const std::vector<float>& onsets, double hop_seconds) {
  TempoScorer scorer(onsets, hop_seconds);
  double best_bpm = kDefaultBpm;
  double best_score = -1.0;
  const auto offer = [&](double bpm) {
    const double score = scorer.score(bpm);
    if (score > best_score) {
      best_score = score;
      best_bpm = bpm;
    }
  };
  double bpm = kMinBpm;
  for (int i = 0; i < kCoarseCount; ++i, bpm += kCoarseStepBpm) offer(bpm);
  const double lo = std::max(kMinBpm, best_bpm - kFineSpanBpm);
  const double hi = std::min(kMaxBpm, best_bpm + kFineSpanBpm);
  for (double b = lo; b <= hi; b += kFineStepBpm) offer(b);
  return best_bpm;
}

// A constant beat: beat q lies at hop phase + q × period (both in hops, fractional).
struct BeatLine {
  double period = 0.0;
  double phase = 0.0;
};

// The part of the envelope the period and phase are first fitted on: the 60 s (or the whole
// track, when shorter) that hold the most onset, most likely where the kicks play. Bounding it
// keeps that fit's cost the same for a three-minute track and a two-hour mix.
struct HopSpan {
  size_t begin = 0;
  size_t end = 0;
};
constexpr size_t kFoldSpanHops = 6000;
constexpr size_t kFoldSpanStepHops = 100;

HopSpan busiest_span(const std::vector<float>& onsets) {
  const size_t length = std::min(onsets.size(), kFoldSpanHops);
  double sum = 0.0;
  for (size_t l = 0; l < length; ++l) sum += onsets[l];
  HopSpan best{0, length};
  double best_sum = sum;
  for (size_t begin = 0; begin + kFoldSpanStepHops + length <= onsets.size(); begin += kFoldSpanStepHops) {
    for (size_t l = begin; l < begin + kFoldSpanStepHops; ++l) sum += onsets[l + length] - onsets[l];
    if (sum > best_sum) {
      best_sum = sum;
      best = HopSpan{begin + kFoldSpanStepHops, begin + kFoldSpanStepHops + length};
    }
  }
  return best;
}

// The period (within ±1 % of `search_period`) and phase whose beats collect the most onset in
// `span`, each beat reading the envelope through a triangle one hop either side: the span
// folded at each period into quarter-hop bins, then smoothed by that triangle. Periods are
// stepped so that one step moves the span's last beat by a hop. Answers nothing when no beat
// collects any onset (silence).
std::optional<BeatLine> fit_period_and_phase(const std::vector<float>& onsets, HopSpan span,
                                             double search_period) {
  const double lo = search_period / kRefineSpan;
  const double hi = search_period * kRefineSpan;
  const double step = std::max(search_period / static_cast<double>(span.end - span.begin), 1e-4);
  std::vector<double> fold;
  std::vector<double> smoothed;
  double best_score = 0.0;
  std::optional<BeatLine> best;
  for (double period = lo; period <= hi; period += step) {
    const auto bins = static_cast<size_t>(std::ceil(period * kPhaseBinsPerHop));
    const double bins_per_hop = static_cast<double>(bins) / period;
    // One spare bin takes the upper share of the last bin and is folded back onto bin 0.
    fold.assign(bins + 1, 0.0);
    double at = 0.0;  // hops since span.begin, modulo the period
    for (size_t l = span.begin; l < span.end; ++l) {
      const double x = at * bins_per_hop;
      const auto b = std::min(static_cast<size_t>(x), bins - 1);
      const double frac = x - static_cast<double>(b);
      fold[b] += onsets[l] * (1.0 - frac);
      fold[b + 1] += onsets[l] * frac;
      at += 1.0;
      if (at >= period) at -= period;
    }
    fold[0] += fold[bins];
    smoothed.assign(bins, 0.0);
    const int reach = static_cast<int>(std::ceil(bins_per_hop));
    for (size_t b = 0; b < bins; ++b) {
      double sum = 0.0;
      for (int k = -reach; k <= reach; ++k) {
        const double weight = 1.0 - std::abs(k) / bins_per_hop;
        if (weight <= 0.0) continue;
        sum += weight * fold[(b + bins + static_cast<size_t>(k)) % bins];  // b + bins + k >= 0
      }
      smoothed[b] = sum;
    }
    for (size_t b = 0; b < bins; ++b) {
      if (smoothed[b] > best_score) {
        best_score = smoothed[b];
        best = BeatLine{period, static_cast<double>(span.begin) + static_cast<double>(b) / bins_per_hop};
      }
    }
  }
  return best;
}

// The onset found around each predicted beat: its sub-hop position (the centroid of the
// envelope within the beat window) and its mass (the envelope's sum there).
struct BeatOnset {
  double beat = 0.0;  // q, counted from the line's phase
  double position = 0.0;
  double mass = 0.0;
};

// The beats of `line` predicted within `span` (give or take the beat window).
std::vector<BeatOnset> beat_onsets(const std::vector<float>& onsets, const BeatLine& line, HopSpan span) {
  std::vector<BeatOnset> found;
  const double last_hop = static_cast<double>(span.end) - 1.0;
  const double first_q = std::ceil((static_cast<double>(span.begin) - kBeatWindowHops - line.phase) / line.period);
  for (double q = first_q;; q += 1.0) {
    const double predicted = line.phase + q * line.period;
    if (predicted - kBeatWindowHops > last_hop) break;
    const double from = std::max(static_cast<double>(span.begin), std::ceil(predicted - kBeatWindowHops));
    const double to = std::min(last_hop, std::floor(predicted + kBeatWindowHops));
    double mass = 0.0;
    double moment = 0.0;
    for (double l = from; l <= to; l += 1.0) {
      const float o = onsets[static_cast<size_t>(l)];
      mass += o;
      moment += o * l;
    }
    found.push_back({q, mass > 0.0 ? moment / mass : predicted, mass});
  }
  return found;
}

// The line through the beats' onsets by least squares, each beat weighted by its mass, so that
// beats without a kick barely count. Keeps `line` when fewer than two beats carry onsets.
BeatLine fit_line(const std::vector<BeatOnset>& beats, const BeatLine& line) {
  double w = 0.0, wq = 0.0, wp = 0.0;
  size_t carrying = 0;
  for (const BeatOnset& b : beats) {
    w += b.mass;
    wq += b.mass * b.beat;
    wp += b.mass * b.position;
    if (b.mass > 0.0) ++carrying;
  }
  if (carrying < 2) return line;
  const double mean_q = wq / w;
  const double mean_p = wp / w;
  double sqq = 0.0, sqp = 0.0;
  for (const BeatOnset& b : beats) {
    sqq += b.mass * (b.beat - mean_q) * (b.beat - mean_q);
    sqp += b.mass * (b.beat - mean_q) * (b.position - mean_p);
  }
  if (!(sqq > 0.0)) return line;
  const double period = sqp / sqq;
  return BeatLine{period, mean_p - period * mean_q};
}

// The phase that best fits the beats' onsets at a given period: their weighted mean offset.
double fit_phase(const std::vector<BeatOnset>& beats, double period, double fallback) {
  double w = 0.0, wp = 0.0;
  for (const BeatOnset& b : beats) {
    w += b.mass;
    wp += b.mass * (b.position - b.beat * period);
  }
  return w > 0.0 ? wp / w : fallback;
}

// The first beat of `line` (from the start of the track on) that runs through a kick: an onset
// of at least a share of the median beat's. The line's phase is its position in hops.
double first_kick_position(const std::vector<BeatOnset>& beats, const BeatLine& line) {
  std::vector<double> masses;
  for (const BeatOnset& b : beats) masses.push_back(b.mass);
  if (masses.empty()) return 0.0;
  std::nth_element(masses.begin(), masses.begin() + static_cast<std::ptrdiff_t>(masses.size() / 2), masses.end());
  const double threshold = masses[masses.size() / 2] * kKickShareOfMedian;
  for (const BeatOnset& b : beats) {
    if (b.mass > 0.0 && b.mass >= threshold) return line.phase + b.beat * line.period;
  }
  return line.phase;
}

struct TempoAndFirstBeat {
  double bpm;
  double first_beat_hops;
};

TempoAndFirstBeat detect_tempo(const std::vector<float>& onsets, double hop_seconds) {
  const double searched_bpm = search_tempo(onsets, hop_seconds);
  const double searched_period = 60.0 / searched_bpm / hop_seconds;
  HopSpan span = busiest_span(onsets);
  const std::optional<BeatLine> folded = fit_period_and_phase(onsets, span, searched_period);
  // No onsets: nothing to refine, and the first beat stays at the start.
  if (!folded) return {std::round(searched_bpm * 100.0) / 100.0, 0.0};

  // The line is fitted on the busiest span first, then on spans twice as wide until it covers
  // the track: each fit predicts the beats of the next span to well within the beat window.
  BeatLine line = *folded;
  const HopSpan whole{0, onsets.size()};
  for (;;) {
    for (int round = 0; round < kFitRounds; ++round) {
      const BeatLine fitted = fit_line(beat_onsets(onsets, line, span), line);
      line.period = std::clamp(fitted.period, searched_period / kRefineSpan, searched_period * kRefineSpan);
      line.phase = fitted.phase;
    }
    if (span.begin == whole.begin && span.end == whole.end) break;
    const size_t width = span.end - span.begin;
    span.begin -= std::min(span.begin, width / 2);
    span.end = std::min(whole.end, span.end + width / 2);
  }

  // The grid the deck will play runs at the stored (rounded) tempo: its phase is fitted at
  // that tempo, so the rounding's drift is spread over the track rather than piled at its end.
  const double bpm = std::round(60.0 / (line.period * hop_seconds) * 100.0) / 100.0;
  const double period = 60.0 / bpm / hop_seconds;
  const BeatLine grid{period, fit_phase(beat_onsets(onsets, line, whole), period, line.phase)};
  return {bpm, first_kick_position(beat_onsets(onsets, grid, whole), grid)};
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

  const TempoAndFirstBeat tempo = detect_tempo(onsets, hop_seconds);
  BeatAnalysis result;
  result.bpm = tempo.bpm;
  // A kick on frame 0 may fit a hair before it: the grid starts at the track's first frame.
  const double first_frame = std::round(tempo.first_beat_hops * static_cast<double>(hop_frames));
  result.first_beat_frame = std::min(saturating_cast<uint64_t>(std::max(0.0, first_frame)), frames - 1);
  result.anchors.push_back(GridAnchor{result.first_beat_frame, 0, result.bpm});

  const double beat_frames = 60.0 / result.bpm * static_cast<double>(sample_rate);
  const double beats =
      std::floor(std::max(0.0, (static_cast<double>(frames) - static_cast<double>(result.first_beat_frame)) / beat_frames));
  result.phrases = layout_phrases(saturating_cast<int32_t>(beats));
  return result;
}

}  // namespace qv
