// A constant beat laid over an onset envelope: folding the envelope at a beat period (at
// quarter-hop resolution), fitting period and phase to it, reading the onset at each beat, and
// what the kicks and snares do on the beats (a kick on every beat, a backbeat). Shared by the
// tempo search and the beat fit; analysing thread, no state.
#pragma once

#include <optional>
#include <vector>

#include "analysis/onset_envelope.h"

namespace qv {

// A constant beat: beat q lies at hop phase + q × period (both in hops, fractional).
struct BeatLine {
  double period = 0.0;
  double phase = 0.0;
};

// A kick's rise spans about two hops; each predicted beat looks for its onset this far either
// side, which also covers the hop the first (folded) fit may be off by at its span's ends.
inline constexpr double kBeatWindowHops = 2.5;

// The envelope folded at a period into quarter-hop bins (bin 0 at the span's first hop), then
// smoothed by a triangle one hop either side: what a beat at each phase collects.
struct FoldedProfile {
  std::vector<double> bins;
  double bins_per_hop = 0.0;

  // The bin nearest a phase in hops from the span's first hop (any multiple of the period).
  size_t bin_at(double phase_hops) const;
  // The most any bin within a beat window (or `reach_hops`) of that phase collects: where a hit
  // lies to a hop or two from a beat read off another band.
  double near(double phase_hops, double reach_hops = kBeatWindowHops) const;
};

// `fold` is scratch, kept by the caller so that repeated folds reuse it.
void fold_span(const std::vector<float>& onsets, HopSpan span, double period, std::vector<double>& fold,
               FoldedProfile& profile);

// The period (within ±`reach` as a ratio of `search_period`) and phase whose beats collect the
// most onset in `span`. Answers nothing when no beat collects any onset (silence).
std::optional<BeatLine> fit_period_and_phase(const std::vector<float>& onsets, HopSpan span, double search_period,
                                             double reach);

// The onset found around each predicted beat: its sub-hop position (the centroid of the
// envelope within the beat window) and its mass (the envelope's sum there).
struct BeatOnset {
  double beat = 0.0;  // q, counted from the line's phase
  double position = 0.0;
  double mass = 0.0;
};

// The beats of `line` predicted within `span` (give or take the beat window).
std::vector<BeatOnset> beat_onsets(const std::vector<float>& onsets, const BeatLine& line, HopSpan span);

// The onset the track's loud beats collect: the 90th percentile of the beats' masses (0
// without beats). A high percentile, because in broken and half-time patterns most beats carry
// no kick.
double loud_beat_mass(const std::vector<BeatOnset>& beats);
// A beat (or a bar) has a kick when its onset reaches this share of the loud beats'.
inline constexpr double kKickShareOfLoudBeats = 0.3;

// Whether a kick sounds on every beat of `line` (four-on-the-floor, dembow, afro): in most bars
// where kicks play, each of the four beats carries a kick of at least a share of the bar's
// loudest. A bass between the beats, a syncopated kick near one or a breakdown does not count.
bool kicks_on_every_beat(const std::vector<float>& kick_rise, const BeatLine& line, HopSpan span);

// What a band holds for `hops` hops from each hop of `span` on (0 elsewhere): a snare's or a
// clap's noise rings for three, where a hat's, a rim's or a kick's click has died away.
std::vector<float> held_energy(const std::vector<float>& energy, HopSpan span, size_t hops = 3);

// Whether the snares fall on every second beat of `fast_period` (2 and 4 of the faster tempo)
// rather than on one beat in four of it (2 and 4 of half that tempo, or a half-time snare on 3).
// The snare band is folded over four fast beats; its loudest phase is set against the phase two
// fast beats on, each above the louder of its neighbours one fast beat away, swung or not (hats
// and kicks that sound on every beat cancel out), and the louder kicks must fall between them.
bool snares_on_every_second_beat(const std::vector<float>& snare_energy, const std::vector<float>& kick_rise, HopSpan span,
                                 double fast_period);

}  // namespace qv
