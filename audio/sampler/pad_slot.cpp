// Pad slot commands, applied on the audio thread between buffers. Nothing here allocates; a
// replaced pad sound is small and is released right here.
#include "audio/sampler/pad_slot.h"

#include <utility>

#include "common/float_util.h"

namespace qv {

double pad_slot_position(const PadSlot& slot, uint32_t output_rate) {
  if (output_rate == 0) return static_cast<double>(slot.position_frames);
  return static_cast<double>(slot.position_frames) +
         static_cast<double>(slot.position_remainder) / static_cast<double>(output_rate);
}

float pad_velocity_gain(float velocity) { return clamp_nan(velocity, 0.05f, 1.5f); }

void pad_slot_load(PadSlot& slot, Ref<PadSample> sample) {
  slot.sample = std::move(sample);
  slot.playing = false;
  slot.position_frames = 0;
  slot.position_remainder = 0;
}

void pad_slot_trigger(PadSlot& slot, float velocity, bool looping) {
  if (!slot.sample) return;
  slot.position_frames = 0;
  slot.position_remainder = 0;
  slot.playing = true;
  slot.looping = looping;
  slot.gain = pad_velocity_gain(velocity);
}

void pad_slot_stop(PadSlot& slot) { slot.playing = false; }

}  // namespace qv
