// Key lock and key shift: a two-grain time stretch. Two Hann-windowed grains read the track at
// the pitch rate and restart from the moving play position, so tempo and pitch part ways.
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

}  // namespace qv
