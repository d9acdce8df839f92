// Folds spread each hop's onset over the two quarter-hop bins around its phase, so a beat that
// falls between hops folds to where it lies. A kick is read per beat from the linear rise of the
// kick band: the kick is the loudest thing there, and a quiet bass note between the beats
// stays well under it.
#include "analysis/beat_line.h"

#include <algorithm>
#include <cmath>

namespace qv {
namespace {

// Phases of the period fit are told apart in quarter hops.
constexpr int kPhaseBinsPerHop = 4;
// A beat carries a kick when its onset reaches this share of the loudest beat of its bar: an
// unaccented kick is about half an accented one's energy, a bass note or a rim leaking into
// the band far less.
constexpr double kKickShareOfBar = 0.3;
constexpr double kLoudBeatsPercentile = 0.9;
// Kicks mark every beat when this share of the bars that play kicks has one on each beat: a
// fill, a dropped kick or a humanised miss here and there leaves the pattern what it is.
constexpr double kEveryBeatShareOfBars = 0.75;
// The snare two fast beats on must stand above its neighbours by this share of the loudest
// snare's lead: a snare on 2 and 4 stands there as high (an amen's displaced last snare leaves
// half), where the slower tempo has its kick on 3.
constexpr double kRepeatedSnareShare = 0.3;
// The loudest snare must lead its neighbours by this share of its own level to count at all.
constexpr double kSnareLeadShare = 0.25;
constexpr double kSwingReachOfFastBeat = 0.35;

}  // namespace

size_t FoldedProfile::bin_at(double phase_hops) const {
  const auto n = static_cast<double>(bins.size());
  const double bin = std::fmod(std::fmod(phase_hops * bins_per_hop, n) + n, n);
  return static_cast<size_t>(std::round(bin)) % bins.size();
}

double FoldedProfile::near(double phase_hops, double reach_hops) const {
  const auto reach = static_cast<ptrdiff_t>(std::ceil(reach_hops * bins_per_hop));
  const auto centre = static_cast<ptrdiff_t>(bin_at(phase_hops));
  const auto n = static_cast<ptrdiff_t>(bins.size());
  double most = 0.0;
  for (ptrdiff_t k = -reach; k <= reach; ++k) most = std::max(most, bins[static_cast<size_t>(((centre + k) % n + n) % n)]);
  return most;
}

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

// Periods are stepped so that one step moves the span's last beat by a hop.
std::optional<BeatLine> fit_period_and_phase(const std::vector<float>& onsets, HopSpan span, double search_period,
                                             double reach) {
  const double lo = search_period / reach;
  const double hi = search_period * reach;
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

double loud_beat_mass(const std::vector<BeatOnset>& beats) {
  if (beats.empty()) return 0.0;
  std::vector<double> masses;
  for (const BeatOnset& b : beats) masses.push_back(b.mass);
  const auto loud = static_cast<std::ptrdiff_t>(static_cast<double>(masses.size() - 1) * kLoudBeatsPercentile);
  std::nth_element(masses.begin(), masses.begin() + loud, masses.end());
  return masses[static_cast<size_t>(loud)];
}

bool kicks_on_every_beat(const std::vector<float>& kick_rise, const BeatLine& line, HopSpan span) {
  const std::vector<BeatOnset> beats = beat_onsets(kick_rise, line, span);
  if (beats.size() < 8) return false;
  // Bars without a kick (breakdowns, intros) are left out of the count.
  const double playing = kKickShareOfLoudBeats * loud_beat_mass(beats);
  if (!(playing > 0.0)) return false;
  int bars_playing = 0;
  int bars_full = 0;
  for (size_t first = 0; first + 4 <= beats.size(); first += 4) {
    double most = 0.0;
    double least = beats[first].mass;
    for (size_t b = first; b < first + 4; ++b) {
      most = std::max(most, beats[b].mass);
      least = std::min(least, beats[b].mass);
    }
    if (most < playing) continue;
    ++bars_playing;
    bars_full += least >= kKickShareOfBar * most;
  }
  return bars_playing > 0 && bars_full >= kEveryBeatShareOfBars * bars_playing;
}

std::vector<float> held_energy(const std::vector<float>& energy, HopSpan span, size_t hops) {
  std::vector<float> held(energy.size(), 0.0f);
  const auto from = [&](size_t l) { return energy.begin() + static_cast<std::ptrdiff_t>(l); };
  for (size_t l = span.begin; l + hops <= span.end; ++l) held[l] = *std::min_element(from(l), from(l + hops));
  return held;
}

bool snares_on_every_second_beat(const std::vector<float>& snare_energy, const std::vector<float>& kick_rise, HopSpan span,
                                 double fast_period) {
  // Held for three hops, so that the kicks' clicks cannot pass for snares.
  const std::vector<float> held = held_energy(snare_energy, span);
  std::vector<double> fold;
  FoldedProfile four_beats;
  fold_span(held, span, 4.0 * fast_period, fold, four_beats);
  const auto loudest = std::max_element(four_beats.bins.begin(), four_beats.bins.end());
  const double snare_phase = static_cast<double>(loudest - four_beats.bins.begin()) / four_beats.bins_per_hop;
  const auto at = [&](int beats) { return four_beats.bins[four_beats.bin_at(snare_phase + beats * fast_period)]; };
  // A neighbour is whatever sounds within a swing's reach of its beat: swung 8ths of the slower
  // tempo come up to a third of a fast beat late, and read at the exact beat they would leave
  // every slow beat's hat standing alone, as a backbeat at the double.
  const auto around = [&](int beats) {
    return four_beats.near(snare_phase + beats * fast_period, kSwingReachOfFastBeat * fast_period);
  };
  const auto lead = [&](int beats) { return at(beats) - std::max(around(beats - 1), around(beats + 1)); };
  const double snare_lead = lead(0);
  // A backbeat's kicks fall on the beats its snares leave free. Where the louder kicks sound
  // with the "snares" instead (hats, keys and a lead on every beat of boom bap, one beat beside
  // its kick on 1 and the other its snare), these are the slower tempo's beats.
  FoldedProfile kicks;
  fold_span(kick_rise, span, 4.0 * fast_period, fold, kicks);
  const auto kick_at = [&](int beats) { return kicks.near(snare_phase + beats * fast_period); };
  const bool kicks_between = std::max(kick_at(0), kick_at(2)) < std::max(kick_at(1), kick_at(3));
  return snare_lead > kSnareLeadShare * at(0) && lead(2) >= kRepeatedSnareShare * snare_lead && kicks_between;
}

}  // namespace qv
