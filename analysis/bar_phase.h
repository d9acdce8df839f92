// Which beat of the grid's line starts a bar: the downbeat that bar numbers, cues, loops and
// the key's bar-by-bar reading count from. Analysing thread; no state.
#pragma once

#include <array>
#include <cstddef>

#include "analysis/onset_envelope.h"
#include "audio/shared_data.h"

namespace qv {

// How much the pitch content moves within bars of four beats that start on each beat of the
// line, counted from `first_beat_hops` (phase p: bars start on beats p, p + 4, ...), as shares
// of the four phases' sum, for the bass (up to 250 Hz) and the middle (250 Hz to 2 kHz). All
// zeros where the track holds too few beats to tell.
struct BarSpreads {
  std::array<double, 4> bass{};
  std::array<double, 4> middle{};
};
BarSpreads bar_spreads(const DecodedAudio& audio, size_t hop_frames, double first_beat_hops, double period_hops);

// The grid's first beat moved onto the first beat of a bar: the earliest bar-one beat where the
// music has started, within a bar of `first_beat_hops` (a beat of the line at `period_hops`).
// Where the pitch content does not tell where bars start, the bar starts where the groove does:
// on the earliest of the beats just before the first beat that the percussion plays as it plays
// them a bar later, where the track held nothing before them.
double onto_bar_one(const DecodedAudio& audio, const OnsetEnvelopes& envelopes, size_t hop_frames,
                    double first_beat_hops, double period_hops);

}  // namespace qv
