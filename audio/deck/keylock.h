// Key lock and key shift: a two-grain time stretch. Two Hann-windowed grains read the track at
// the pitch rate and restart near the moving play position, each restart placed where it best
// continues the grain that fades out, so tempo and pitch part ways without detuning the key.
// Prepare (keylock_window_new, allocates) off the audio thread; keylock_read runs per frame.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/resampler.h"

namespace qv {

struct KeyLockState {
  std::vector<float> window;  // Hann window, window_frames long
  uint64_t window_frames = 0;  // N: at least 512, even
  uint64_t hop_frames = 0;     // H = N / 2
  double grain_phase = 0.0;    // 0..N, in frames
  double grain_a_start = 0.0;
  double grain_b_start = 0.0;
  double last_read_position = 0.0;
  // Working room of the restart search, sized with the window so that the audio thread never
  // allocates: the mono excerpts it compares.
  std::vector<float> search_scratch;
};

// A window of about 32 ms for the output rate (48000 Hz: 1536 frames; 44100 Hz: 1412), with
// the grain state at 0. Allocates.
KeyLockState keylock_window_new(uint32_t sample_rate);

// After an immediate jump: both grains start at the new position, phase 0.
void keylock_jump_to(KeyLockState& state, double position_frames);

// One output frame of the time stretch at `position_frames`. `base` is track rate ÷ output
// rate, `pitch` the pitch factor (2^(semitones/12)), `speed` the signed transport speed (only
// its sign matters: grains read backwards in reverse). An empty window reads plainly.
StereoSample keylock_read(KeyLockState& state, const ChannelPairView& track, double position_frames,
                          double speed, double base, double pitch);

// The read point, within about half a hop of `nominal`, from which the track read in direction
// `dir` (+1 or -1) best continues what it plays from `continue_from`: the peak of a normalised
// cross-correlation, found on a decimated mono excerpt and refined to a fraction of a frame at
// the full rate. `nominal` itself when there is nothing to continue (silence, outside the
// track). Bounded work per call; no allocation.
double keylock_best_restart(KeyLockState& state, const ChannelPairView& track, double continue_from, double nominal,
                            double dir);

}  // namespace qv
