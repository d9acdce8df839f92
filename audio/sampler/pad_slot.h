// The sixteen sampler pad slots of the render state and what the pad commands do to them.
// Only the audio thread touches a slot once the render state exists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

inline constexpr size_t kPadCount = 16;

struct PadSlot {
  Ref<PadSample> sample;
  // Read position in the sound's frames, kept as a whole part and a remainder counted in
  // 1/output-rate steps so that it advances by exactly sound rate ÷ output rate per output
  // frame: a 0.55 s sound lasts 26400 frames at 48000 Hz, never one more from rounding drift.
  uint64_t position_frames = 0;
  uint64_t position_remainder = 0;
  float gain = 1.0f;  // of the last trigger, 0.05..1.5
  bool playing = false;
  bool looping = false;
};

// The read position in the sound's frames (fractional) for the output rate.
double pad_slot_position(const PadSlot& slot, uint32_t output_rate);

// Trigger velocity to gain: clamped to 0.05..1.5 (NaN gives 0.05).
float pad_velocity_gain(float velocity);

// LoadSamplerPad: installs the sound (the previous one is released here), stopped, at 0.
void pad_slot_load(PadSlot& slot, Ref<PadSample> sample);
// TriggerSamplerPad: from the start, playing, with the velocity's gain; ignored without a sound.
void pad_slot_trigger(PadSlot& slot, float velocity, bool looping);
// StopSamplerPad: stops; the position stays where it is.
void pad_slot_stop(PadSlot& slot);

}  // namespace qv
