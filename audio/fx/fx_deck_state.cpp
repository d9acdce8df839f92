// Sizing and clearing the per-deck FX state. Prepare runs where allocation is allowed (engine
// construction, sample rate change); reset is allocation-free.
#include "audio/fx/fx_deck_state.h"

#include <algorithm>

namespace qv {
namespace {

// Comb and all-pass tunings at 44100 Hz; each right-hand one is 23 frames longer than its left,
// which keeps the two channels' tails from correlating.
constexpr std::array<uint32_t, kFxCombCount> kCombTuningsLeft{1116, 1188, 1277, 1356};
constexpr std::array<uint32_t, kFxCombCount> kCombTuningsRight{1139, 1211, 1300, 1379};
constexpr std::array<uint32_t, kFxAllPassCount> kAllPassTuningsLeft{556, 441};
constexpr std::array<uint32_t, kFxAllPassCount> kAllPassTuningsRight{579, 464};
constexpr size_t kMinCombFrames = 64;
constexpr size_t kMinAllPassFrames = 32;

void size_ring(FxRing& ring, size_t frames) {
  ring.samples.assign(frames, 0.0f);
  ring.position = 0;
}

void clear_ring(FxRing& ring) {
  std::fill(ring.samples.begin(), ring.samples.end(), 0.0f);
  ring.position = 0;
}

}  // namespace

size_t fx_delay_line_frames(uint32_t sample_rate) {
  return std::max<size_t>(144000, size_t{3} * sample_rate);
}

size_t fx_scaled_tuning(uint32_t tuning_at_44100, uint32_t sample_rate, size_t minimum) {
  // Whole-number arithmetic: the truncation is exact, with no float rounding at the boundary.
  const uint64_t scaled = uint64_t{tuning_at_44100} * sample_rate / 44100;
  return std::max<size_t>(minimum, scaled);
}

void fx_deck_state_prepare(FxDeckState& s, uint32_t sample_rate) {
  const size_t delay_frames = fx_delay_line_frames(sample_rate);
  s.delay_left.assign(delay_frames, 0.0f);
  s.delay_right.assign(delay_frames, 0.0f);
  for (size_t i = 0; i < kFxCombCount; ++i) {
    size_ring(s.combs_left[i], fx_scaled_tuning(kCombTuningsLeft[i], sample_rate, kMinCombFrames));
    size_ring(s.combs_right[i], fx_scaled_tuning(kCombTuningsRight[i], sample_rate, kMinCombFrames));
  }
  for (size_t i = 0; i < kFxAllPassCount; ++i) {
    size_ring(s.all_pass_left[i], fx_scaled_tuning(kAllPassTuningsLeft[i], sample_rate, kMinAllPassFrames));
    size_ring(s.all_pass_right[i], fx_scaled_tuning(kAllPassTuningsRight[i], sample_rate, kMinAllPassFrames));
  }
  fx_deck_state_reset(s);
}

void fx_deck_state_reset(FxDeckState& s) {
  std::fill(s.delay_left.begin(), s.delay_left.end(), 0.0f);
  std::fill(s.delay_right.begin(), s.delay_right.end(), 0.0f);
  s.write_position = 0;
  for (FxRing& r : s.combs_left) clear_ring(r);
  for (FxRing& r : s.combs_right) clear_ring(r);
  for (FxRing& r : s.all_pass_left) clear_ring(r);
  for (FxRing& r : s.all_pass_right) clear_ring(r);
  s.comb_store_left.fill(0.0f);
  s.comb_store_right.fill(0.0f);
  s.phaser_left.fill(0.0f);
  s.phaser_right.fill(0.0f);
  s.feedback_left = s.feedback_right = 0.0f;
  s.lfo_phase = 0.0f;
  s.held_left = s.held_right = 0.0f;
  s.hold_frames = 0.0f;
}

}  // namespace qv
