// The master limiter: a look-ahead peak limiter (about 1.5 ms) that keeps the master pair
// below -0.1 dBFS. Built off the audio thread (master_limiter_new allocates); processed on
// the audio thread once per render call over the master block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct MasterLimiter {
  std::vector<float> delay_left;   // look-ahead line of `length_frames`
  std::vector<float> delay_right;
  std::vector<float> peaks;        // larger absolute channel value of each delayed frame
  size_t write_position = 0;
  size_t length_frames = 0;
  float ceiling = 0.98855311f;     // 10^(-0.1 / 20)
  float gain = 1.0f;
  float release_coefficient = 0.0f;  // exp(-1 / (0.08 s × rate)): an 80 ms release
  float gain_reduction_db = 0.0f;  // of the last frame: 0 or negative
};

// Look-ahead for a rate: the larger of 16 frames and ceil(0.0015 × rate).
size_t master_limiter_lookahead_frames(uint32_t sample_rate);

// A fresh limiter for the rate (silent line, gain 1). A rate change builds a new one.
MasterLimiter master_limiter_new(uint32_t sample_rate);

// Silences the line and returns the gain to 1; allocates nothing.
void master_limiter_reset(MasterLimiter& limiter);

// Limits `frames` frames of the master pair in place (after master volume). Enabled: the
// output is the input delayed by the look-ahead and scaled so that no sample exceeds the
// ceiling; a sample that is not finite enters as 0. Disabled: the pair is left exactly as it
// is, with no delay, the state is untouched and the gain reduction reads 0.
// Afterwards `gain_reduction_db` holds the value for the snapshot (that of the last frame).
void master_limiter_process(MasterLimiter& limiter, bool enabled, float* left, float* right, size_t frames);

}  // namespace qv
