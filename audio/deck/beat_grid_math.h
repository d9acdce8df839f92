// Beat arithmetic against a track's beat grid: the anchor in force, beat position and phase,
// tempo. Pure functions, used on the audio thread by the transport, the commands and telemetry.
// A grid keeps the order of its text; the anchor in force is the one with the largest
// `sample_frame` not after the position, whatever that order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

inline constexpr double kEmptyGridBpm = 128.0;
inline constexpr double kMinGridBpm = 40.0;
inline constexpr double kNoTrackSampleRate = 44100.0;

// What the deck learns about its grid once, at load: whether the anchors ascend (then lookups
// are binary searches) and which anchor comes earliest (the grid's origin).
struct GridInfo {
  bool ascending = true;
  size_t earliest = 0;
};
GridInfo grid_scan(const BeatGrid* grid);

// The anchor in force at `position_frames` (a position below 0 counts as 0): the anchor with
// the largest `sample_frame` not after it, the first in grid order among equals; before every
// anchor, the earliest. Null for an empty (or missing) grid.
const GridAnchor* grid_anchor_in_force(const BeatGrid* grid, const GridInfo& info, double position_frames);

// An anchor's tempo; a tempo that is not finite counts as the empty grid's 128 BPM.
double grid_anchor_bpm(const GridAnchor& anchor);

// Beat position at a position in track frames, with the track's rate `sample_rate`.
double grid_beat_position(const BeatGrid* grid, const GridInfo& info, double position_frames,
                          double sample_rate);

// Tempo of the anchor in force (128 with an empty grid), and the same floored at 40 BPM for
// frame arithmetic so that no beat length divides by a tiny tempo.
double grid_tempo_bpm(const BeatGrid* grid, const GridInfo& info, double position_frames);
double grid_floored_tempo_bpm(const BeatGrid* grid, const GridInfo& info, double position_frames);

// The grid's origin: the earliest anchor's frame, 0 with an empty grid.
uint64_t grid_origin_frame(const BeatGrid* grid, const GridInfo& info);

// Fraction of a beat position, 0 to 1; the beat number is its floor.
double beat_phase_of(double beat_position);

}  // namespace qv
