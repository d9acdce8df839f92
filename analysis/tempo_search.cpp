// The search reads the autocorrelation of both bands' onsets over the busiest five minutes of
// the track, at fractional lags, so that every tempo is scored as fairly as every other (lags
// rounded to whole hops made the slower octave win above 130 BPM). A tempo scores the
// correlation at one to four beats, which also rejects the bar-length lags that a swung or
// syncopated pattern repeats at. Onsets that repeat at no tempo, or a track without hits, have
// no beat. The octave is then settled in three steps: among half, single and double the winner,
// the tempo whose one-beat lag best carries kicks on to snares; then the fastest of the winner
// times 2, 1 and 1/2 whose every beat carries a kick or a bass note (a bass is read at no
// other octave than a backbeat it plays under), or else of it times 3/2, 4/3, 3/4 and 2/3
// (a shuffle's triplets repeat at 3/2 or 3/4 of its quarter-note kick) that keeps any backbeat
// the octave had on its 2 and 4 (a riff's 3-3-2 accents do not); then the double of that
// when the snares fall on every second beat of it with the kicks between them (2 and 4 of
// drum & bass, which at half its tempo would sit on every off-beat), or where the kicks repeat
// in bars of three of it (a waltz, whose bar would last one and a half beats of the slower
// octave); and last the double where the high band strikes its every beat evenly, against the
// kick band's off-beats (salsa's bell over an anticipated bass, with no kick drum), where what
// plays between its strokes repeats at its beat too (swung 16th hats do not) and stands below
// them (a samba's shakers rolling every 16th of the slower beat do not). A result
// below 75 BPM stays as it is: the beat fit reads its beat there, where the half-time snare is
// a backbeat, and counts it at the double.
#include "analysis/tempo_search.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "analysis/beat_line.h"

namespace qv {
namespace {

constexpr size_t kSearchSpanHops = 30000;  // five minutes at 10 ms hops bounds the cost
constexpr double kPeriodStepHops = 0.05;
constexpr int kBeatMultiples = 4;
// A beat's onsets correlate with themselves at one to four beats and half a beat (the tempo's
// score) at about 2.4 to 4 times their variance; noise's at about 0.06. Below this there is no
// beat to read.
constexpr double kLeastPeriodicity = 0.5;
// Drums hit a few times a second; a track with fewer hits than this in its busiest stretch
// (pads, a held tone, a swell) has no beat, however steadily its level moves.
constexpr double kLeastHitsPerMinute = 30.0;
// Another octave wins only by this much of the normalised kick-to-snare correlation; below
// it the patterns do not tell (kick and hats only) and the autocorrelation's choice stands.
constexpr double kBackbeatMargin = 0.02;
// The octaves' kicks are read over the busiest minute, each at the period within ±1 % of its
// own that they fold best at (the search's period is a few tenths of a percent off, which
// would smear a minute's fold); the high band's pulse takes its period from there too.
constexpr size_t kKickFoldSpanHops = 6000;
constexpr double kKickFoldReach = 1.01;
// Periods further apart than this share of the one belong to other octaves.
constexpr double kOtherOctave = 0.25;
// A bar of three repeats at three and six beats by this share of the kick band's energy more
// than at four and eight. Music in four repeats at four and eight beats at least as much as at
// three and six, whatever it syncopates (its most was 0.06 less); a waltz's kick and bass on 1,
// 0.5 more.
constexpr double kBarOfThreeMargin = 0.2;
// A backbeat's snares stand above the beats beside them by this share of their level.
constexpr double kBackbeatLeadShare = 0.25;
// A pulse on every beat of the double tempo: the slower tempo's off-beat strokes reach this
// share of its beat strokes. 8th hats swung late, or under a louder snare, that lie off the
// kicks reach 0.7 at most; a bell on every quarter, over 0.9.
constexpr double kEvenPulseShare = 0.8;
// A pulse's strokes, and whatever plays the 8ths between them, strike the same places in every
// beat of the double tempo, so folded over it the high band falls below this share of the pulse
// for a stretch of five hops (a bell or a clave over a guiro: about 0.05). Hats rolling 16ths
// swung at the slower tempo strike each half of its beat at other places, and folded over the
// double they leave no such gap (0.34 and more).
constexpr double kPulseGapShare = 0.2;
// A pulse's strokes stand above what plays the 16ths of the slower beat between them: a guiro's
// scrape, a conga's tones or the clave there reach 0.65 of the weaker stroke at most. A samba's
// shakers and tamborim strike every 16th of the slower beat, accented on its last, and the two
// 16ths between its loudest pair strike nearly as hard as the weaker of the two (0.85 and more).
constexpr double kPulseAboveBetweenShare = 0.75;
// Where the kick band's loudest phase falls on the pulse, its strokes may still split between
// the pulse and the double's off-beats: a tumbao's note on 4 falls with the bell, its
// anticipation on the "and" of 2 and the tumba's open tone on the "and" of 4 between two
// strokes. Folded over a beat of the double, such a kick band strikes between the pulse's
// strokes at least this share as hard as with them (0.7 and more); a kick drum on the pulse,
// however syncopated around it (dembow, hip-hop, a waltz), at most about half as hard (0.45).
constexpr double kSplitKickShare = 0.6;

// The span smoothed by a Gaussian of one hop (so that correlations read smoothly between
// lags) with its mean removed.
std::vector<double> smoothed_centred(const std::vector<float>& onsets, HopSpan span) {
  static constexpr double kKernel[5] = {0.054, 0.242, 0.399, 0.242, 0.054};
  const size_t n = span.end - span.begin;
  std::vector<double> out(n, 0.0);
  double mean = 0.0;
  for (size_t l = 0; l < n; ++l) {
    double sum = 0.0;
    for (int k = -2; k <= 2; ++k) {
      const auto at = static_cast<std::ptrdiff_t>(l) + k;
      if (at >= 0 && at < static_cast<std::ptrdiff_t>(n)) sum += kKernel[k + 2] * onsets[span.begin + static_cast<size_t>(at)];
    }
    out[l] = sum;
    mean += sum;
  }
  mean /= static_cast<double>(std::max<size_t>(1, n));
  for (double& v : out) v -= mean;
  return out;
}

// Correlation of a with b delayed by each whole lag up to `max_lag`, per overlapping hop, and
// read at fractional lags by linear interpolation. Each lag's sum runs as four interleaved
// partial sums: one running sum waits on its own previous addition at every hop, and these
// sums (some 14 million products for five minutes) were a sixth of the grid's time.
class Correlation {
 public:
  Correlation(const std::vector<double>& a, const std::vector<double>& b, size_t max_lag)
      : values_(std::min(max_lag + 1, a.size()), 0.0) {
    const size_t n = a.size();
    for (size_t k = 0; k < values_.size(); ++k) {
      const size_t overlap = n - k;
      const double* x = a.data();
      const double* y = b.data() + k;
      double sums[4] = {0.0, 0.0, 0.0, 0.0};
      size_t j = 0;
      for (; j + 4 <= overlap; j += 4) {
        for (size_t s = 0; s < 4; ++s) sums[s] += x[j + s] * y[j + s];
      }
      for (; j < overlap; ++j) sums[0] += x[j] * y[j];
      values_[k] = ((sums[0] + sums[1]) + (sums[2] + sums[3])) / static_cast<double>(overlap);
    }
  }
  double at(double lag) const {
    if (!(lag >= 0.0) || lag > static_cast<double>(values_.size() - 1)) return 0.0;
    const auto k = static_cast<size_t>(lag);
    if (k + 1 >= values_.size()) return values_[k];
    const double frac = lag - static_cast<double>(k);
    return values_[k] * (1.0 - frac) + values_[k + 1] * frac;
  }
  bool empty() const { return values_.empty(); }

 private:
  std::vector<double> values_;
};

// The autocorrelation of `v` at one fractional lag, per overlapping hop, read as Correlation
// reads it (four lags do not need the whole range).
double correlation_at(const std::vector<double>& v, double lag) {
  const auto whole = [&](size_t k) {
    if (k >= v.size()) return 0.0;
    double sum = 0.0;
    for (size_t j = 0; j + k < v.size(); ++j) sum += v[j] * v[j + k];
    return sum / static_cast<double>(v.size() - k);
  };
  const auto k = static_cast<size_t>(lag);
  const double frac = lag - static_cast<double>(k);
  return whole(k) * (1.0 - frac) + whole(k + 1) * frac;
}

// Whether the kick band (its onsets smoothed and centred) repeats in bars of three beats of
// `period` rather than of four.
bool bars_of_three(const std::vector<double>& kicks, double period) {
  const double energy = correlation_at(kicks, 0.0);
  if (!(energy > 0.0)) return false;
  const double in_three = std::min(correlation_at(kicks, 3.0 * period), correlation_at(kicks, 6.0 * period));
  const double in_four = std::max(correlation_at(kicks, 4.0 * period), correlation_at(kicks, 8.0 * period));
  return in_three - in_four > kBarOfThreeMargin * energy;
}

// Whether the snares play a backbeat at `period`: folded over four beats, their loudest phase
// stands above the phases a beat either side of it, and so does the phase two beats on (2 and
// 4). Held for three hops, so that clicks and a ride's taps do not count.
bool snares_on_two_and_four(const std::vector<float>& held_snares, HopSpan span, double period) {
  std::vector<double> fold;
  FoldedProfile four_beats;
  fold_span(held_snares, span, 4.0 * period, fold, four_beats);
  const auto loudest = std::max_element(four_beats.bins.begin(), four_beats.bins.end());
  const double snare_phase = static_cast<double>(loudest - four_beats.bins.begin()) / four_beats.bins_per_hop;
  const auto at = [&](int beats) { return four_beats.near(snare_phase + beats * period); };
  const auto lead = [&](int beats) { return at(beats) - std::max(at(beats - 1), at(beats + 1)); };
  return lead(0) > kBackbeatLeadShare * at(0) && lead(2) > kBackbeatLeadShare * at(0);
}

// Whether the high band, folded over a beat of `fast_period`, falls quiet somewhere between
// its loudest strokes: whether what plays there repeats at that beat, not only at twice it.
bool falls_silent_between_strokes(const std::vector<float>& high, HopSpan span, double fast_period) {
  std::vector<double> fold;
  FoldedProfile beat;
  fold_span(high, span, fast_period, fold, beat);
  const auto loudest = std::max_element(beat.bins.begin(), beat.bins.end());
  if (!(*loudest > 0.0)) return false;
  const double stroke = static_cast<double>(loudest - beat.bins.begin()) / beat.bins_per_hop;
  double quietest = *loudest;
  for (double d = 0.15 * fast_period; d <= 0.85 * fast_period; d += 0.25) {
    quietest = std::min(quietest, beat.near(stroke + d));
  }
  return quietest < kPulseGapShare * *loudest;
}

// Whether the high band, folded over a beat of `period` with strokes at `stroke` and half a beat
// on, strikes the 16ths between them about as hard as the weaker stroke: a figure that fills
// every 16th of that beat, whose loudest pair is its accent, not a pulse of the double.
bool fills_the_sixteenths_between(const FoldedProfile& beat, double stroke, double period) {
  const double weaker = std::min(beat.near(stroke), beat.near(stroke + period / 2.0));
  const double between = std::min(beat.near(stroke + period / 4.0), beat.near(stroke + 3.0 * period / 4.0));
  return between > kPulseAboveBetweenShare * weaker;
}

// Whether the kick band, folded over a beat of the double of `kicks`' period, strikes between
// the pulse's strokes (at `pulse`) at least kSplitKickShare as hard as with them.
bool kicks_split_around(const std::vector<float>& kick_rise, HopSpan kick_span, const BeatLine& kicks, double pulse) {
  std::vector<double> fold;
  FoldedProfile beat;
  const double fast = kicks.period / 2.0;
  fold_span(kick_rise, kick_span, fast, fold, beat);
  const double at = pulse - static_cast<double>(kick_span.begin);
  const double between = beat.near(at + fast / 2.0);
  return between > 0.0 && between >= kSplitKickShare * beat.near(at);
}

// Whether the high band, folded over a beat of `period` with its loudest stroke at `stroke`,
// strikes only on that beat's 16ths and stays below kPulseGapShare of the stroke everywhere
// between them (read to half a hop): a bell on the double's beats and a guiro on its 8ths, as
// against hats rolling swung 16ths, which fill the gaps.
bool strikes_only_the_sixteenths(const FoldedProfile& beat, double stroke, double period) {
  const double quiet = kPulseGapShare * beat.near(stroke);
  for (int sixteenth = 0; sixteenth < 4; ++sixteenth) {
    for (const double between : {0.25, 0.5, 0.75}) {
      if (beat.near(stroke + (sixteenth + between) * period / 4.0, 0.5) >= quiet) return false;
    }
  }
  return true;
}

// Whether the high band's pulse beats the double of `period`, against the kick band: folded
// over a beat of `period`, it strikes the beat and the off-beat alike, and its strokes lie
// nearer the kick band's off-beats at the double tempo than its beats, or the kick band splits
// its strokes between the two under a pulse that strikes nothing but 16ths (a salsa band's
// bass, whose note on 4 falls with the bell, can outweigh its anticipations in the kick band's
// fit, which then lies on the pulse: the band read half its tempo). Where no kick drum plays
// (salsa), the kick band holds the bass's anticipations and the tumba's open tones on the
// "and"s, evenly spaced at half the tempo, while the bell and the guiro strike every quarter
// between them; a hip-hop kick sounds with its hats, and swung hats strike no even pulse. Hats
// rolling 16ths, swung, can strike the beat and the off-beat about alike, but no pulse of the
// double: between the strokes they fill what the double's beat would leave quiet. A samba's
// shakers, rolling straight 16ths accented on each beat's last, strike the beat and the
// off-beat about alike too, but no louder than the 16ths between them.
bool pulse_against_the_kicks(const OnsetEnvelopes& envelopes, HopSpan span, HopSpan kick_span, double searched) {
  // Folded over the whole track at the searched period, a tenth of a percent off, the bell's
  // strokes smear across the beat (two minutes at 174 BPM drift by a third of one) and fill the
  // gaps the pulse leaves: salsa read half its tempo. The high band's own period over the
  // busiest minute stays within a few hops over five.
  const std::optional<BeatLine> high_line = fit_period_and_phase(envelopes.high, kick_span, searched, kKickFoldReach);
  const double period = high_line ? high_line->period : searched;
  const std::optional<BeatLine> kicks = fit_period_and_phase(envelopes.kick_rise, kick_span, period, 1.0);
  if (!kicks) return false;
  std::vector<double> fold;
  FoldedProfile beat;
  fold_span(envelopes.high, span, period, fold, beat);
  const auto loudest = std::max_element(beat.bins.begin(), beat.bins.end());
  if (!(*loudest > 0.0)) return false;
  const double pulse = static_cast<double>(span.begin) + static_cast<double>(loudest - beat.bins.begin()) / beat.bins_per_hop;
  if (beat.near(pulse - static_cast<double>(span.begin) + period / 2.0) < kEvenPulseShare * *loudest) return false;
  if (fills_the_sixteenths_between(beat, pulse - static_cast<double>(span.begin), period)) return false;
  const double fast = period / 2.0;
  const bool against_the_kicks =
      std::abs(std::remainder(pulse - kicks->phase, fast)) > 0.25 * fast ||
      (kicks_split_around(envelopes.kick_rise, kick_span, *kicks, pulse) &&
       strikes_only_the_sixteenths(beat, pulse - static_cast<double>(span.begin), period));
  if (!against_the_kicks) return false;
  return falls_silent_between_strokes(envelopes.high, span, fast);
}

double energy_of(const std::vector<double>& v) {
  double sum = 0.0;
  for (const double x : v) sum += x * x;
  return sum / static_cast<double>(std::max<size_t>(1, v.size()));
}

}  // namespace

double search_tempo(const OnsetEnvelopes& envelopes, double hop_seconds) {
  const size_t hops = std::min(envelopes.low.size(), envelopes.high.size());
  std::vector<float> both(hops);
  for (size_t l = 0; l < hops; ++l) both[l] = envelopes.low[l] + envelopes.high[l];
  const HopSpan span = busiest_span(both, kSearchSpanHops);
  const std::vector<double> combined = smoothed_centred(both, span);
  if (!(energy_of(combined) > 0.0)) return 0.0;

  const double min_period = 60.0 / kTempoSearchMaxBpm / hop_seconds;
  const double max_period = 60.0 / kTempoSearchMinBpm / hop_seconds;
  const Correlation auto_correlation(combined, combined,
                                     static_cast<size_t>(std::ceil(max_period * kBeatMultiples)) + 1);
  double best_period = 60.0 / 128.0 / hop_seconds;
  double best_score = -1e300;
  for (double period = min_period; period <= max_period; period += kPeriodStepHops) {
    double score = 0.0;
    for (int m = 1; m <= kBeatMultiples; ++m) score += auto_correlation.at(period * m);
    score += auto_correlation.at(period * 0.5);
    if (score > best_score) {
      best_score = score;
      best_period = period;
    }
  }

  // No beat: onsets that repeat at no tempo (noise), or no hits at all (a held tone, whose
  // vibrato repeats as steadily as any beat but never jumps).
  if (best_score < kLeastPeriodicity * auto_correlation.at(0.0)) return 0.0;
  const auto hits = std::count(envelopes.attacks.begin() + static_cast<std::ptrdiff_t>(span.begin),
                               envelopes.attacks.begin() + static_cast<std::ptrdiff_t>(span.end), uint8_t{1});
  if (static_cast<double>(hits) < kLeastHitsPerMinute * static_cast<double>(span.end - span.begin) * hop_seconds / 60.0) {
    return 0.0;
  }
  // The backbeat: kicks (low band) on to snares (high band) one beat later.
  const std::vector<double> kicks = smoothed_centred(envelopes.low, span);
  const std::vector<double> snares = smoothed_centred(envelopes.high, span);
  const double scale = std::sqrt(energy_of(kicks) * energy_of(snares));
  double period = best_period;
  if (scale > 0.0) {
    const Correlation kick_to_snare(kicks, snares, static_cast<size_t>(std::ceil(max_period)) + 1);
    const double searched = kick_to_snare.at(best_period) / scale;
    double best_backbeat = searched + kBackbeatMargin;
    for (const double factor : {0.5, 2.0}) {
      const double candidate = best_period * factor;
      if (candidate < min_period - 1e-9 || candidate > max_period + 1e-9) continue;
      const double backbeat = kick_to_snare.at(candidate) / scale;
      if (backbeat > best_backbeat) {
        best_backbeat = backbeat;
        period = candidate;
      }
    }
  }
  // Kicks on every beat are the beat: among the octaves, the fastest whose every beat carries a
  // kick (four-on-the-floor at 174 is counted at 174, not 87; dembow at 96, not at the 192 its
  // rims and bass would suggest); where none does, among the triplet ratios (schaffel at 128,
  // not at the 192 or 96 its triplets repeat at). Syncopated kicks that land on some eighths do
  // not count.
  const HopSpan kick_span = busiest_span(envelopes.kick_rise, kKickFoldSpanHops);
  const std::vector<float> held_snares = held_energy(envelopes.snare_energy, kick_span);
  const bool backbeat = snares_on_two_and_four(held_snares, kick_span, period);
  const auto kicks_mark_every_beat = [&](double factor, bool keeping_a_backbeat) {
    const double candidate = best_period * factor;
    if (candidate < min_period - 1e-9 || candidate > max_period + 1e-9) return false;
    const std::optional<BeatLine> line = fit_period_and_phase(envelopes.kick_rise, kick_span, candidate, kKickFoldReach);
    if (!line || !kicks_on_every_beat(envelopes.kick_rise, *line, kick_span)) return false;
    if (keeping_a_backbeat && !snares_on_two_and_four(held_snares, kick_span, line->period)) return false;
    period = line->period;
    return true;
  };
  // A bass on every beat marks it as a kick there does, where the drums play too lightly to
  // (jazz's walking bass under a feathered kick, cumbia's root and fifth under a light kick on
  // 1 and 3): its notes, read in the low band's rises where each note counts however soft,
  // strike every beat and leave the 8ths between them bare, where a guiro or a ride subdivides
  // them. A bass playing 8ths under a backbeat plays every beat of the double, and a riff's
  // low notes may fall on every beat of half the tempo, but a backbeat's 2 and 4 count the bar:
  // the bass is not read at another octave than one.
  const auto bass_marks_every_beat = [&](double factor) {
    const double candidate = best_period * factor;
    if (candidate < min_period - 1e-9 || candidate > max_period + 1e-9) return false;
    if (backbeat && std::abs(candidate - period) > kOtherOctave * period) return false;
    const std::optional<BeatLine> line = fit_period_and_phase(envelopes.low, kick_span, candidate, kKickFoldReach);
    if (!line || !kicks_on_every_beat(envelopes.low, *line, kick_span)) return false;
    period = line->period;
    return true;
  };
  // A backbeat's snares fall on every beat of half its tempo, where a riff's low notes and a
  // double kick may strike every beat too, the snares with them: at the slower octave the kicks
  // count only where the backbeat holds there as well.
  const auto slower_octave = [&](double factor) { return best_period * factor > (1.0 + kOtherOctave) * period; };
  bool marked = false;
  for (const double factor : {0.5, 1.0, 2.0}) {
    if ((marked = kicks_mark_every_beat(factor, backbeat && slower_octave(factor)) || bass_marks_every_beat(factor))) break;
  }
  // A triplet ratio does not replace a backbeat: a riff accenting every third 8th (3-3-2) over
  // a double kick strikes every beat of two thirds of the tempo in the kick band, but the snare
  // on 2 and 4 of the tempo falls a third or two thirds of a beat off most of them. A shuffle's
  // backbeat lies on the beats of its triplet ratio, where the searched tempo had none.
  for (const double factor : {2.0 / 3.0, 0.75, 4.0 / 3.0, 1.5}) {
    if (marked || (marked = kicks_mark_every_beat(factor, backbeat))) break;
  }
  // A bar of three beats at the faster octave (a waltz's bass and kick on 1, its chords on 2
  // and 3) would last one and a half beats at the slower one: a bar spans whole beats.
  if (!marked && scale > 0.0 && period / 2.0 >= min_period - 1e-9 && bars_of_three(kicks, period / 2.0)) {
    const std::optional<BeatLine> line = fit_period_and_phase(envelopes.kick_rise, kick_span, period / 2.0, kKickFoldReach);
    period = line ? line->period : period / 2.0;
  }
  // Snares on every second beat of the faster octave are its backbeat: at the slower one they
  // would fall on every off-beat. This is read at sub-hop resolution from the snares' fold over
  // four beats, not from a correlation margin a few BPM can flip.
  if (period / 2.0 >= min_period - 1e-9) {
    const std::optional<BeatLine> line = fit_period_and_phase(envelopes.kick_rise, kick_span, period / 2.0, kKickFoldReach);
    const double faster = line ? line->period : period / 2.0;
    if (snares_on_every_second_beat(envelopes.snare_energy, envelopes.kick_rise, kick_span, faster)) period = faster;
  }
  // A pulse on every beat of the double tempo, syncopated against the kick band, is the beat.
  if (period / 2.0 >= min_period - 1e-9 && pulse_against_the_kicks(envelopes, span, kick_span, period)) {
    const std::optional<BeatLine> line = fit_period_and_phase(envelopes.high, span, period / 2.0, kKickFoldReach);
    period = line ? line->period : period / 2.0;
  }
  return 60.0 / (period * hop_seconds);
}

}  // namespace qv
