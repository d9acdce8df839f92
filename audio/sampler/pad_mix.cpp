// Pad playback into the master sum; audio thread, once per render call.
#include "audio/sampler/pad_mix.h"

#include "audio/param_block.h"
#include "audio/sampler/pad_read.h"
#include "common/float_util.h"

namespace qv {
namespace {

void render_slot(PadSlot& slot, float level, uint32_t output_rate, float* master_left, float* master_right,
                 size_t frames) {
  const PadSample& sound = *slot.sample;
  const uint64_t sound_rate = sound.sample_rate;
  const uint64_t end_frames = sound.frames;
  const double rate = static_cast<double>(output_rate);
  // After an output rate change the remainder may hold more than one frame of the new rate.
  slot.position_frames += slot.position_remainder / output_rate;
  slot.position_remainder %= output_rate;
  for (size_t k = 0; k < frames; ++k) {
    const float fraction = static_cast<float>(static_cast<double>(slot.position_remainder) / rate);
    const PadFrame v = pad_sample_read(sound, slot.position_frames, fraction);
    master_left[k] += v.left * slot.gain * level;
    master_right[k] += v.right * slot.gain * level;

    slot.position_remainder += sound_rate;
    while (slot.position_remainder >= output_rate) {
      slot.position_remainder -= output_rate;
      ++slot.position_frames;
    }
    if (slot.position_frames >= end_frames) {
      if (slot.looping) {
        slot.position_frames = 0;
        slot.position_remainder = 0;
      } else {
        slot.playing = false;
        return;
      }
    }
  }
}

}  // namespace

float sampler_master_level(float sampler_master_volume) {
  return clamp_nan(finite_or(sampler_master_volume, global_param_default(GlobalParam::SamplerMasterVolume)),
                   0.0f, 1.5f);
}

void sampler_pads_render(std::span<PadSlot> slots, float sampler_master_volume, uint32_t output_rate,
                         float* master_left, float* master_right, size_t frames) {
  if (output_rate == 0) return;
  const float level = sampler_master_level(sampler_master_volume);
  for (PadSlot& slot : slots) {
    if (slot.playing && slot.sample) render_slot(slot, level, output_rate, master_left, master_right, frames);
  }
}

}  // namespace qv
