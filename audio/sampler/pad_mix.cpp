// Pad playback into the master sum; audio thread, once per render call.
#include "audio/sampler/pad_mix.h"

#include "audio/param_block.h"
#include "audio/resampler.h"
#include "common/float_util.h"

namespace qv {
namespace {

void render_slot(PadSlot& slot, float level, uint32_t output_rate, float* master_left, float* master_right,
                 size_t frames) {
  const ChannelPairView sound = channel_pair_view(slot.sample->left, slot.sample->right, slot.sample->frames);
  const uint64_t sound_rate = slot.sample->sample_rate;
  const uint64_t end_frames = slot.sample->frames;
  const double rate = static_cast<double>(output_rate);
  const float gain = slot.gain;
  // Locals: the master buffers are floats too, so the compiler could not keep slot fields in
  // registers across the stores below.
  uint64_t whole = slot.position_frames;
  uint64_t remainder = slot.position_remainder;
  // After an output rate change the remainder may hold more than one frame of the new rate.
  whole += remainder / output_rate;
  remainder %= output_rate;
  bool playing = true;
  for (size_t k = 0; k < frames; ++k) {
    const float fraction = static_cast<float>(static_cast<double>(remainder) / rate);
    const StereoSample v = resample_read_at(sound, whole, fraction);
    master_left[k] += v.left * gain * level;
    master_right[k] += v.right * gain * level;

    remainder += sound_rate;
    while (remainder >= output_rate) {
      remainder -= output_rate;
      ++whole;
    }
    if (whole >= end_frames) {
      if (slot.looping) {
        whole = 0;
        remainder = 0;
      } else {
        playing = false;
        break;
      }
    }
  }
  slot.position_frames = whole;
  slot.position_remainder = remainder;
  slot.playing = playing;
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
