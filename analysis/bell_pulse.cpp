// Salsa and the music around it keep time without a kick drum: the bell (the bongo player's
// bell, a cowbell) strikes every beat, the clave's strokes lie mostly on beats, the conga slaps
// on 2 and 4, while the bass anticipates each chord change on the "and" and the tumba's open
// tones ring on the "and" of 4. The kick band then holds the bass and the tumba, and a line
// fitted to it sits half a beat off. Above 2 kHz, though, the bell's strokes are the loudest
// thing on every beat and stand well above the off-beats between them: the percussion's accent
// is the beat, and the low notes half a beat off it anticipate. Where a backbeat that the kicks
// agree with or swung 8ths placed the line, a drum kit has said where the beat is, and open
// hats on the off-beats (about as loud as the 8th hats on the beats beside them) or hats
// accented on the "a" (a quarter of a beat off) never move it. Nor do chords comped on the
// "and"s over a shaker that accents every 16th between them (bossa nova's guitar): the bell
// strikes over figures on the 8ths, and the 16ths beside it stay all but silent.
#include "analysis/bell_pulse.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace qv {
namespace {

// The pulse lies half a beat off the line give or take this share of a beat: an "and", not the
// "e" or the "a" of the beat.
constexpr double kOffBeatReach = 0.15;
// The accent stands above the line's phase in the high band (and between 2 and 5 kHz, where
// the bell's upper partials and the clave ring) by this much: a bell strikes every beat over
// guiro scrapes and muffled tones on the 8ths between (at most about 0.6 of it), whereas open
// hats on the off-beats sound about as loud as the closed hats on the beats (0.9 and more).
constexpr double kOffBeatShareOfAccent = 0.75;
// The 16ths either side of the bell's strokes stay below this share of them: the guiro, the
// congas' heel and toe and the clave play the 8ths, and leave the 16ths between them under a
// tenth of the bell. A shaker accenting every "e" and "a" strikes them about as hard as the
// chords on the "and"s (0.9 and more).
constexpr double kBesideTheStrokeShare = 0.5;

}  // namespace

BeatLine onto_the_bell(const OnsetEnvelopes& envelopes, const BeatLine& line, bool placed) {
  if (placed || envelopes.high.empty()) return line;
  std::vector<double> fold;
  FoldedProfile high;
  FoldedProfile crack;
  const HopSpan whole{0, envelopes.high.size()};
  fold_span(envelopes.high, whole, line.period, fold, high);
  const auto loudest = std::max_element(high.bins.begin(), high.bins.end());
  if (!(*loudest > 0.0)) return line;
  const double pulse = static_cast<double>(loudest - high.bins.begin()) / high.bins_per_hop;
  const double off = std::remainder(pulse - line.phase, line.period);
  if (std::abs(std::abs(off) - 0.5 * line.period) > kOffBeatReach * line.period) return line;
  if (!(high.near(line.phase) < kOffBeatShareOfAccent * *loudest)) return line;
  const double beside = std::max(high.near(pulse - line.period / 4.0), high.near(pulse + line.period / 4.0));
  if (!(beside < kBesideTheStrokeShare * *loudest)) return line;
  // A rim or a snare on the line's beats keeps the crack band there (a one drop's rim with its
  // kick on 3, under a guitar's skank on the "and"s): the bell's partials and the clave agree.
  fold_span(envelopes.crack_energy, HopSpan{0, envelopes.crack_energy.size()}, line.period, fold, crack);
  if (!(crack.near(line.phase) < kOffBeatShareOfAccent * crack.near(pulse))) return line;
  return BeatLine{line.period, line.phase + off};
}

}  // namespace qv
