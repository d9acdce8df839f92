// The DSP state one FX unit keeps for one deck: delay line, reverb, phaser, LFO and crusher.
// Each deck on a unit has its own, so two decks never share a delay line or advance it twice
// per frame. Built off the audio thread; processed only on it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

inline constexpr size_t kFxCombCount = 4;     // per channel
inline constexpr size_t kFxAllPassCount = 2;  // per channel, in series
inline constexpr size_t kFxPhaserStages = 4;  // per channel

// A circular buffer with its own read/write position, for the reverb's combs and all-passes.
struct FxRing {
  std::vector<float> samples;
  size_t position = 0;

  float& at_position() { return samples[position]; }
  void advance() {
    if (++position == samples.size()) position = 0;
  }
};

struct FxDeckState {
  // The delay line shared by every echo-family and flanger slot of the unit, for this deck.
  std::vector<float> delay_left;
  std::vector<float> delay_right;
  size_t write_position = 0;

  std::array<FxRing, kFxCombCount> combs_left;
  std::array<FxRing, kFxCombCount> combs_right;
  std::array<float, kFxCombCount> comb_store_left{};
  std::array<float, kFxCombCount> comb_store_right{};
  std::array<FxRing, kFxAllPassCount> all_pass_left;
  std::array<FxRing, kFxAllPassCount> all_pass_right;

  std::array<float, kFxPhaserStages> phaser_left{};
  std::array<float, kFxPhaserStages> phaser_right{};

  float feedback_left = 0.0f;  // low-passed echo feedback
  float feedback_right = 0.0f;
  float lfo_phase = 0.0f;      // 0..1 of the 0.45 Hz sine
  float held_left = 0.0f;      // the bitcrusher's held pair
  float held_right = 0.0f;
  float hold_frames = 0.0f;    // frames since the crusher last took a new pair

  size_t delay_frames() const { return delay_left.size(); }
};

// Delay line length for a rate: at least 144000 frames and three seconds.
size_t fx_delay_line_frames(uint32_t sample_rate);
// A reverb tuning (given at 44100 Hz) scaled to the rate and truncated, at least `minimum`.
size_t fx_scaled_tuning(uint32_t tuning_at_44100, uint32_t sample_rate, size_t minimum);

// Allocates every buffer for the rate, all silent. Off the audio thread.
void fx_deck_state_prepare(FxDeckState& state, uint32_t sample_rate);
// Clears every buffer and state without allocating.
void fx_deck_state_reset(FxDeckState& state);

}  // namespace qv
