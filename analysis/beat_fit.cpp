// The search finds the tempo only to within a few tenths of a percent, and a grid at that
// tempo drifts off the kicks within bars. The fit first folds the busiest minute of the kick
// envelope at periods within ±1 % of the search's, then fits a line through the beats' onset
// centroids by least squares on ever wider spans up to the whole track, and finally moves it
// onto the beat where kicks and snares put it.
#include "analysis/beat_fit.h"


#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/onset_envelope.h"

namespace qv {
namespace {

// The fit's reach around the search's tempo, as a ratio of periods.
constexpr double kRefineSpan = 1.01;
// Phases of the period fit are told apart in quarter hops.
constexpr int kPhaseBinsPerHop = 4;
// A kick's rise spans about two hops; each predicted beat looks for its onset this far either
// side, which also covers the hop the first (folded) fit may be off by at its span's ends.
constexpr double kBeatWindowHops = 2.5;
constexpr int kFitRounds = 3;
constexpr double kBackbeatWeightOfKicks = 0.5;
// A beat "has a kick" when the kick onset around it reaches this share of the loud beats'
// (the 90th percentile): a high percentile, because in broken and half-time patterns most
// beats carry no kick.
constexpr double kKickShareOfLoudBeats = 0.3;
constexpr double kLoudBeatsPercentile = 0.9;

// A constant beat: beat q lies at hop phase + q × period (both in hops, fractional).
struct BeatLine {
  double period = 0.0;
  double phase = 0.0;
};

// The period and phase are first fitted on the busiest 60 s (or the whole track, when shorter),
// most likely where the kicks play.
constexpr size_t kFoldSpanHops = 6000;

// The span folded at `period` into quarter-hop bins (bin 0 at span.begin), then smoothed by a
// triangle one hop either side: what a beat at each phase collects.
struct FoldedProfile {
  std::vector<double> bins;
  double bins_per_hop = 0.0;
};

void fold_span(const std::vector<float>& onsets, HopSpan span, double period, std::vector<double>& fold,
               FoldedProfile& profile) {
  const auto bins = static_cast<size_t>(std::ceil(period * kPhaseBinsPerHop));
  profile.bins_per_hop = static_cast<double>(bins) / period;
  // One spare bin takes the upper share of the last bin and is folded back onto bin 0.
  fold.assign(bins + 1, 0.0);
  double at = 0.0;  // hops since span.begin, modulo the period
  for (size_t l = span.begin; l < span.end; ++l) {
    const double x = at * profile.bins_per_hop;
    const auto b = std::min(static_cast<size_t>(x), bins - 1);
    const double frac = x - static_cast<double>(b);
    fold[b] += onsets[l] * (1.0 - frac);
    fold[b + 1] += onsets[l] * frac;
    at += 1.0;
    if (at >= period) at -= period;
  }
  fold[0] += fold[bins];
  profile.bins.assign(bins, 0.0);
  const int reach = static_cast<int>(std::ceil(profile.bins_per_hop));
  for (size_t b = 0; b < bins; ++b) {
    double sum = 0.0;
    for (int k = -reach; k <= reach; ++k) {
      const double weight = 1.0 - std::abs(k) / profile.bins_per_hop;
      if (weight <= 0.0) continue;
      sum += weight * fold[(b + bins + static_cast<size_t>(k)) % bins];  // b + bins + k >= 0
    }
    profile.bins[b] = sum;
  }
}

// The period (within ±1 % of `search_period`) and phase whose beats collect the most onset in
// `span`, each beat reading the envelope through a triangle one hop either side. Periods are
// stepped so that one step moves the span's last beat by a hop. Answers nothing when no beat
// collects any onset (silence).
std::optional<BeatLine> fit_period_and_phase(const std::vector<float>& onsets, HopSpan span,
                                             double search_period) {
  const double lo = search_period / kRefineSpan;
  const double hi = search_period * kRefineSpan;
  const double step = std::max(search_period / static_cast<double>(span.end - span.begin), 1e-4);
  std::vector<double> fold;
  FoldedProfile profile;
  double best_score = 0.0;
  std::optional<BeatLine> best;
  for (double period = lo; period <= hi; period += step) {
    fold_span(onsets, span, period, fold, profile);
    for (size_t b = 0; b < profile.bins.size(); ++b) {
      if (profile.bins[b] > best_score) {
        best_score = profile.bins[b];
        best = BeatLine{period, static_cast<double>(span.begin) + static_cast<double>(b) / profile.bins_per_hop};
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

// The first beat of `line` (from the start of the track on) that runs through a kick: a kick
// onset of at least a share of the loud beats'. The line's phase is its position in hops.
double first_kick_position(const std::vector<BeatOnset>& beats, const BeatLine& line) {
  std::vector<double> masses;
  for (const BeatOnset& b : beats) masses.push_back(b.mass);
  if (masses.empty()) return 0.0;
  const auto loud = static_cast<std::ptrdiff_t>(static_cast<double>(masses.size() - 1) * kLoudBeatsPercentile);
  std::nth_element(masses.begin(), masses.begin() + loud, masses.end());
  const double threshold = masses[static_cast<size_t>(loud)] * kKickShareOfLoudBeats;
  for (const BeatOnset& b : beats) {
    if (b.mass > 0.0 && b.mass >= threshold) return line.phase + b.beat * line.period;
  }
  return line.phase;
}

// The snare band folded over two beats: a backbeat's snare stands against the beat before it.
// Strengths are the difference between a phase and the phase a beat later, as a share of the
// most that any beat and the next collect together: 0 where nothing alternates, or where
// little onset lies at all.
class Backbeat {
 public:
  Backbeat(const std::vector<float>& snare_energy, double period) : period_(period) {
    std::vector<double> fold;
    fold_span(snare_energy, HopSpan{0, snare_energy.size()}, 2.0 * period, fold, two_beats_);
    half_ = two_beats_.bins.size() / 2;
    for (size_t b = 0; b < half_; ++b) {
      most_ = std::max(most_, two_beats_.bins[b] + two_beats_.bins[b + half_]);
      const double difference = std::abs(two_beats_.bins[b] - two_beats_.bins[b + half_]);
      if (difference > strongest_difference_) {
        strongest_difference_ = difference;
        strongest_bin_ = b;
      }
    }
  }
  // The phase (in hops from the track's start, below one beat) where the snares alternate most.
  double phase() const { return static_cast<double>(strongest_bin_) / two_beats_.bins_per_hop; }
  double strength_at(double phase_hops) const {
    if (!(most_ > 0.0)) return 0.0;
    const double in_two_beats = std::fmod(std::fmod(phase_hops, 2.0 * period_) + 2.0 * period_, 2.0 * period_);
    const auto b = static_cast<size_t>(std::round(in_two_beats * two_beats_.bins_per_hop)) % (2 * half_);
    return std::abs(two_beats_.bins[b] - two_beats_.bins[(b + half_) % (2 * half_)]) / most_;
  }

 private:
  double period_;
  FoldedProfile two_beats_;
  size_t half_ = 0;
  double most_ = 0.0;
  double strongest_difference_ = -1.0;
  size_t strongest_bin_ = 0;
};

// How much more of the kick onset one line's beats collect than another's, −1 to 1.
double kick_preference(const std::vector<float>& kick_rise, const BeatLine& line, const BeatLine& other) {
  const HopSpan whole{0, kick_rise.size()};
  double mine = 0.0;
  double theirs = 0.0;
  for (const BeatOnset& b : beat_onsets(kick_rise, line, whole)) mine += b.mass;
  for (const BeatOnset& b : beat_onsets(kick_rise, other, whole)) theirs += b.mass;
  return mine + theirs > 0.0 ? (mine - theirs) / (mine + theirs) : 0.0;
}

// The kick fit can land off the beat: in breakbeats most kicks are syncopated (the amen's kick
// on "one-and", the two-step's second kick, a swung kick before the backbeat), and a bass on the
// off-beats adds to them. The beat is where the backbeat's snares alternate: the line moves to
// the snares' phase when they alternate there more clearly than on the kick line's beats, by
// more than half the kicks' preference for their own line (the backbeat counts double, since
// the kick band also carries the bass).
BeatLine on_the_beat(const std::vector<float>& kick_rise, const std::vector<float>& snare_energy, const BeatLine& line) {
  const Backbeat backbeat(snare_energy, line.period);
  // The snares' line, numbered from the beat nearest the kick line's phase.
  const double snare_phase = backbeat.phase();
  const BeatLine snares{line.period, snare_phase + std::round((line.phase - snare_phase) / line.period) * line.period};
  const double clearer = backbeat.strength_at(snares.phase) - backbeat.strength_at(line.phase);
  return clearer > kBackbeatWeightOfKicks * kick_preference(kick_rise, line, snares) ? snares : line;
}

}  // namespace

BeatFit fit_beats(const std::vector<float>& onsets, const std::vector<float>& snare_energy, double hop_seconds,
                  double searched_bpm) {
  const double searched_period = 60.0 / searched_bpm / hop_seconds;
  HopSpan span = busiest_span(onsets, kFoldSpanHops);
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
  line = on_the_beat(onsets, snare_energy, line);

  // The grid the deck will play runs at the stored (rounded) tempo: its phase is fitted at
  // that tempo, so the rounding's drift is spread over the track rather than piled at its end.
  const double bpm = std::round(60.0 / (line.period * hop_seconds) * 100.0) / 100.0;
  const double period = 60.0 / bpm / hop_seconds;
  const BeatLine grid{period, fit_phase(beat_onsets(onsets, line, whole), period, line.phase)};
  return {bpm, first_kick_position(beat_onsets(onsets, grid, whole), grid)};
}

}  // namespace qv
