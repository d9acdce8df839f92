// The sixteen built-in sampler sounds, computed once at start-up (off the audio thread) and
// handed to the engine one by one with LoadSamplerPad.
#pragma once

#include <string>
#include <vector>

#include "audio/shared_data.h"

namespace qv {

inline constexpr uint32_t kPadSynthRate = 44100;
inline constexpr uint64_t kPadShortFrames = 24255;  // 0.55 s
inline constexpr uint64_t kPadRiserFrames = 66150;  // 1.5 s

struct SynthesizedPad {
  std::string name;
  Ref<PadSample> sample;
};

// The sixteen sounds in slot order, 0 to 15, each 44100 Hz with identical channels.
std::vector<SynthesizedPad> synthesize_sampler_pads();

}  // namespace qv
