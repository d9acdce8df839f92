// Mixing the playing pads into the master sum, one block per render call, after the decks.
// Audio thread only; no allocation, lock or log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/sampler/pad_slot.h"

namespace qv {

// The sampler level from the raw `SamplerMasterVolume` value: clamped to 0..1.5, its
// default 0.8 when not finite.
float sampler_master_level(float sampler_master_volume);

// Adds `frames` frames of every playing pad, slots in order, into master_left/right, each
// sample × its trigger gain × the sampler level (from the raw `SamplerMasterVolume` read once
// this call). Each pad advances by its sound's rate ÷ `output_rate` per frame; at the end a
// looping pad starts again at 0 and any other stops. Pads advance even at level 0.
void sampler_pads_render(std::span<PadSlot> slots, float sampler_master_volume, uint32_t output_rate,
                         float* master_left, float* master_right, size_t frames);

}  // namespace qv
