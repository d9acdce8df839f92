// Reading a pad sound between its frames with a uniform Catmull-Rom spline, the same read the
// decks use for tracks. Audio thread; allocation-free.
#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

struct PadFrame {
  float left = 0.0f;
  float right = 0.0f;
};

inline float catmull_rom(float p0, float p1, float p2, float p3, float t) {
  return p1 + 0.5f * t * (p2 - p0) + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
         t * t * t * (1.5f * (p1 - p2) + 0.5f * (p3 - p0));
}

// Channel data of a sound with the frame count that both channels really hold.
struct PadChannels {
  const float* left = nullptr;
  const float* right = nullptr;
  uint64_t frames = 0;
};

inline PadChannels pad_channels(const PadSample& sound) {
  return {sound.left.data(), sound.right.data(),
          std::min<uint64_t>({sound.frames, sound.left.size(), sound.right.size()})};
}

// The sound at frame `index` + `fraction` (0 <= fraction < 1); silence at or past the end.
// Neighbours beyond either end repeat the first or last frame.
inline PadFrame pad_sample_read(const PadChannels& sound, uint64_t index, float fraction) {
  if (index >= sound.frames) return {};
  const uint64_t last = sound.frames - 1;
  const uint64_t i0 = index == 0 ? 0 : index - 1;
  const uint64_t i2 = std::min(index + 1, last);
  const uint64_t i3 = std::min(index + 2, last);
  return {catmull_rom(sound.left[i0], sound.left[index], sound.left[i2], sound.left[i3], fraction),
          catmull_rom(sound.right[i0], sound.right[index], sound.right[i2], sound.right[i3], fraction)};
}

}  // namespace qv
