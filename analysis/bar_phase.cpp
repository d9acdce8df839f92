// Chords and bass lines change on bar one far more often than within the bar, and a song's
// harmony holds for a bar or more: so the bars that start on the right beat each hold one
// harmony, and any others straddle two. Each beat's pitch content is read as two twelve-note
// profiles (the bass's and the middle's), and for each of the four ways to cut the beats into
// bars, the profiles' spread within each bar is summed. A drum or percussion pattern that repeats
// every bar spreads alike however the bars are cut (each cut holds the same four beats), so only
// what moves at the bar's pace prefers one cut: the harmony, and sections, which start on a
// bar's one (a breakdown whose bars of near silence a wrong cut mixes with playing beats). A
// drummer's or a percussionist's heaviest stroke is no guide: a surdo's falls on 2, a tumbao's
// on 4. A bass that anticipates the bar (a tumbao's note on 4, a pushed bass in pop) can mislead
// the bass alone, so the middle decides where it is clear, and the bass only where it agrees
// with the middle.
#include "analysis/bar_phase.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "analysis/beat_line.h"
#include "analysis/real_fft.h"

namespace qv {
namespace {

// The pitch content is read on this many beats at most, in the middle of the track: 32 bars
// show where the harmony moves, and bound the cost on a long mix.
constexpr double kMostBeatsRead = 128.0;
// Each beat's pitch content is read around its middle, past the drums' attacks, over about a
// sixth of a second at a quarter of the sample rate (bins 5 Hz apart).
constexpr size_t kDecimation = 4;
constexpr size_t kWindow = 2048;
constexpr double kBassLowHz = 35.0;
constexpr double kBassHighHz = 250.0;
constexpr double kMiddleHighHz = 2000.0;
// A cut into bars is clear when its spread is under this share of the next best cut's.
constexpr double kClearSpread = 0.8;
// Percussion strikes a beat where the high band's onset around it centres within this many hops
// of it: a pad or a riser that swells in just before a beat spreads its rise to the window's edge.
constexpr double kOnTheBeatHops = 1.0;
// A groove plays each 16th of a beat within this ratio of what it plays there a bar later: a
// hand's strokes vary, a pickup's snare or fill strikes several times as hard as the hats.
constexpr double kGrooveRatio = 2.0;
// The music has started on a beat where the kick band's rise or the high band's reaches this
// share of the loud beats': a soft stroke or a shaker counts, the dust before the track does not.
constexpr double kStartedShare = 0.1;

// Two twelve-note profiles, the bass's then the middle's, each scaled to a length of one.
using PitchProfile = std::array<double, 24>;

void scale_to_unit_length(std::span<double> values) {
  double sum = 0.0;
  for (double v : values) sum += v * v;
  if (!(sum > 0.0)) return;
  const double scale = 1.0 / std::sqrt(sum);
  for (double& v : values) v *= scale;
}

std::array<double, 4> shares_of(const std::array<double, 4>& sums) {
  double total = 0.0;
  for (double s : sums) total += s;
  std::array<double, 4> out{};
  if (!(total > 0.0)) return out;
  for (size_t p = 0; p < 4; ++p) out[p] = sums[p] / total;
  return out;
}

size_t phase_of(double q) { return static_cast<size_t>(((std::lround(q) % 4) + 4) % 4); }

// The cut with the least spread, and whether it is clearly the least: -1 where none is.
int clearest(const std::array<double, 4>& spread) {
  const auto least = static_cast<size_t>(std::min_element(spread.begin(), spread.end()) - spread.begin());
  double next = 2.0;
  for (size_t p = 0; p < 4; ++p) {
    if (p != least) next = std::min(next, spread[p]);
  }
  return spread[least] < kClearSpread * next ? static_cast<int>(least) : -1;
}

// Whether beat q of the line whose first beat is `first_beat_hops` lies within the track (a beat
// window's reach before its start counts).
bool within_track(double first_beat_hops, double period_hops, long q) {
  return first_beat_hops + static_cast<double>(q) * period_hops >= -kBeatWindowHops;
}

// The onset `beat_onsets` found at beat (or 16th) q of its line, null outside the track.
const BeatOnset* onset_at(const std::vector<BeatOnset>& onsets, long q) {
  if (onsets.empty()) return nullptr;
  const long index = q - std::lround(onsets.front().beat);
  return index >= 0 && index < static_cast<long>(onsets.size()) ? &onsets[static_cast<size_t>(index)] : nullptr;
}

// Whether beat q reaches `share` of the loud beats' onset (`loud`).
bool reaches(const std::vector<BeatOnset>& onsets, double loud, long q, double share) {
  const BeatOnset* b = onset_at(onsets, q);
  return b && loud > 0.0 && b->mass >= share * loud;
}

// How many beats before the first beat (0 to 3, counted negative) a groove started: the beats
// there that the high band strikes, sounds between them and the next beat, and strikes each of
// their 16ths that they or the same 16th a bar later strike within kGrooveRatio of the other
// (ghost notes and noise left out). `high_loud` is the loud beats' onset in the high band.
long groove_start(const std::vector<float>& high, double first_beat_hops, double period_hops, double high_loud) {
  const std::vector<BeatOnset> sixteenths =
      beat_onsets(high, BeatLine{period_hops / 4.0, first_beat_hops}, HopSpan{0, high.size()});
  const auto mass = [&](long s) {
    const BeatOnset* b = onset_at(sixteenths, s);
    return b ? b->mass : 0.0;
  };
  const double stroke = kKickShareOfLoudBeats * high_loud;
  const double quiet = kStartedShare * high_loud;
  const auto grooves = [&](long q) {
    const BeatOnset* beat = onset_at(sixteenths, 4 * q);
    const double at = first_beat_hops + static_cast<double>(q) * period_hops;
    if (!beat || !(stroke > 0.0) || beat->mass < stroke || std::abs(beat->position - at) > kOnTheBeatHops) return false;
    if (std::max({mass(4 * q + 1), mass(4 * q + 2), mass(4 * q + 3)}) < quiet) return false;
    for (long s = 4 * q; s < 4 * q + 4; ++s) {
      const double here = mass(s);
      const double bar_later = mass(s + 16);
      if (here < stroke && bar_later < stroke) continue;
      if (here > kGrooveRatio * bar_later || bar_later > kGrooveRatio * here) return false;
    }
    return true;
  };
  long earliest = 0;
  while (earliest > -3 && within_track(first_beat_hops, period_hops, earliest - 1) && grooves(earliest - 1)) --earliest;
  return earliest;
}

}  // namespace

BarSpreads bar_spreads(const DecodedAudio& audio, size_t hop_frames, double first_beat_hops, double period_hops) {
  BarSpreads result;
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  const double period_frames = period_hops * static_cast<double>(hop_frames);
  const double first_frame = first_beat_hops * static_cast<double>(hop_frames);
  const auto span_frames = static_cast<double>(kWindow * kDecimation);
  if (!(period_frames > 0.0) || static_cast<double>(frames) < 2.0 * span_frames) return result;
  // The beats whose windows lie within the track, then at most kMostBeatsRead of them.
  const double first_q = std::ceil((span_frames / 2.0 - first_frame) / period_frames - 0.5);
  const double last_q = std::floor((static_cast<double>(frames) - span_frames / 2.0 - first_frame) / period_frames - 0.5);
  if (last_q - first_q + 1.0 < 16.0) return result;
  const double count = std::min(kMostBeatsRead, last_q - first_q + 1.0);
  const double start_q = first_q + std::floor((last_q - first_q + 1.0 - count) / 2.0);

  RealFft fft(kWindow);
  if (!fft.ok()) return result;
  const double rate = static_cast<double>(audio.sample_rate) / static_cast<double>(kDecimation);
  const std::vector<float> window = hann(kWindow);
  // Each bin's place in the profile, -1 outside the two bands. Bass bins lie several notes
  // apart, but a note held from beat to beat falls in the same bins, which is all a spread needs.
  std::vector<int> slot_of(kWindow / 2 + 1, -1);
  for (size_t k = 1; k < slot_of.size(); ++k) {
    const double hz = static_cast<double>(k) * rate / static_cast<double>(kWindow);
    if (hz < kBassLowHz || hz > kMiddleHighHz) continue;
    const int note = (static_cast<int>(std::lround(12.0 * std::log2(hz / 440.0))) + 69 + 1200) % 12;
    slot_of[k] = note + (hz > kBassHighHz ? 12 : 0);
  }
  std::vector<PitchProfile> profiles;
  profiles.reserve(static_cast<size_t>(count));
  for (double q = start_q; q < start_q + count; q += 1.0) {
    const double middle = first_frame + (q + 0.5) * period_frames;
    const auto begin = static_cast<uint64_t>(std::max(0.0, middle - span_frames / 2.0));
    std::span<float> in = fft.input();
    for (size_t i = 0; i < kWindow; ++i) {
      const uint64_t at = begin + i * kDecimation;
      float sum = 0.0f;
      for (size_t j = 0; j < kDecimation; ++j) sum += audio.left[at + j] + audio.right[at + j];
      in[i] = sum * window[i];
    }
    const std::span<const std::complex<float>> bins = fft.transform();
    PitchProfile profile{};
    for (size_t k = 1; k < bins.size(); ++k) {
      if (slot_of[k] >= 0) profile[static_cast<size_t>(slot_of[k])] += std::abs(bins[k]);
    }
    scale_to_unit_length(std::span(profile).first(12));
    scale_to_unit_length(std::span(profile).last(12));
    profiles.push_back(profile);
  }
  for (size_t p = 0; p < 4; ++p) {
    // The first bar of this cut: the first profile whose beat is on phase p.
    size_t i = 0;
    while (i < profiles.size() && phase_of(start_q + static_cast<double>(i)) != p) ++i;
    for (; i + 4 <= profiles.size(); i += 4) {
      for (size_t slot = 0; slot < 24; ++slot) {
        double mean = 0.0;
        for (size_t k = 0; k < 4; ++k) mean += 0.25 * profiles[i + k][slot];
        double spread = 0.0;
        for (size_t k = 0; k < 4; ++k) spread += (profiles[i + k][slot] - mean) * (profiles[i + k][slot] - mean);
        (slot < 12 ? result.bass : result.middle)[p] += spread;
      }
    }
  }
  result.bass = shares_of(result.bass);
  result.middle = shares_of(result.middle);
  return result;
}

double onto_bar_one(const DecodedAudio& audio, const OnsetEnvelopes& envelopes, size_t hop_frames,
                    double first_beat_hops, double period_hops) {
  const BarSpreads spreads = bar_spreads(audio, hop_frames, first_beat_hops, period_hops);
  int phase = clearest(spreads.middle);
  if (phase < 0) {
    std::array<double, 4> both{};
    for (size_t p = 0; p < 4; ++p) both[p] = spreads.bass[p] + spreads.middle[p];
    const int together = clearest(both);
    const auto least_middle = std::min_element(spreads.middle.begin(), spreads.middle.end()) - spreads.middle.begin();
    if (together >= 0 && together == clearest(spreads.bass) && together == least_middle) phase = together;
  }
  if (phase == 0) return first_beat_hops;
  // The onsets of the beats around the first beat (beat 0, earlier ones negative), in the kick
  // band's rise and in the high band.
  const BeatLine line{period_hops, first_beat_hops};
  const HopSpan whole{0, envelopes.kick_rise.size()};
  const std::vector<BeatOnset> low = beat_onsets(envelopes.kick_rise, line, whole);
  const std::vector<BeatOnset> high = beat_onsets(envelopes.high, line, whole);
  const double low_loud = loud_beat_mass(low);
  const double high_loud = loud_beat_mass(high);
  const auto started = [&](long q) {
    return reaches(low, low_loud, q, kStartedShare) || reaches(high, high_loud, q, kStartedShare);
  };
  if (phase < 0) {
    // Nothing moves at the bar's pace (percussion alone, or chords that anticipate the bar as
    // often as they land on it): the bar starts where the music does. The first beat is the
    // first loud low hit, and a surdo's falls on 2, a salsa band's on 2 or later: where the
    // percussion already plays the beats just before it as it plays them a bar later (a
    // shaker's 16ths and the soft surdo on 1, a bell and a guiro's scrapes), the groove has
    // started, and the bar starts on the earliest of them, where the track held nothing before
    // that. A lone hit or a fill into the drums is a pickup, and a beatless intro or a pad that
    // swells in before them is no bar of the groove: the first beat stays where it is.
    const long earliest = groove_start(envelopes.high, first_beat_hops, period_hops, high_loud);
    for (long q = earliest - 1; within_track(first_beat_hops, period_hops, q); --q) {
      if (started(q)) return first_beat_hops;
    }
    return first_beat_hops + static_cast<double>(earliest) * period_hops;
  }
  // The bar's first beat before the first beat, where the music has started there (a soft
  // stroke or the percussion before the first loud low hit), else the one after it (the first
  // hit was a pickup into the bar).
  const long before = phase - 4;
  if (within_track(first_beat_hops, period_hops, before) && started(before)) {
    return first_beat_hops + static_cast<double>(before) * period_hops;
  }
  return first_beat_hops + static_cast<double>(phase) * period_hops;
}

}  // namespace qv
