// Catmull-Rom reading of a stereo track at a fractional frame. Used by the decks on the audio
// thread for the plain read and the key-lock grains (the stems, kept in half floats, share the
// spline); nothing here allocates.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio/shared_data.h"
#include "common/float_util.h"

namespace qv {

// A stereo source as the readers see it: `frames` never exceeds what both arrays hold, so a
// track whose declared frame count overstates its samples reads silence, not past its end.
struct ChannelPairView {
  const float* left = nullptr;
  const float* right = nullptr;
  uint64_t frames = 0;
};

ChannelPairView channel_pair_view(const std::vector<float>& left, const std::vector<float>& right,
                                  uint64_t frames);
ChannelPairView channel_pair_view(const DecodedAudio* audio);  // empty view for null

struct StereoSample {
  float left = 0.0f;
  float right = 0.0f;
};

// The uniform Catmull-Rom spline through p0..p3 at fraction t (0 <= t < 1) between p1 and p2.
inline float catmull_rom(float p0, float p1, float p2, float p3, float t) {
  const float t2 = t * t;
  const float t3 = t2 * t;
  return p1 + 0.5f * t * (p2 - p0) + t2 * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3) +
         t3 * (1.5f * (p1 - p2) + 0.5f * (p3 - p0));
}

// The stereo value at frame i plus fraction t (0 <= t < 1): 0 at or past the end; otherwise the
// spline through the four neighbours, each index clamped into the source.
inline StereoSample resample_read_at(const ChannelPairView& pair, uint64_t i, float t) {
  if (i >= pair.frames) return {};
  const uint64_t last = pair.frames - 1;
  const uint64_t i0 = i == 0 ? 0 : i - 1;
  const uint64_t i2 = i + 1 > last ? last : i + 1;
  const uint64_t i3 = i + 2 > last ? last : i + 2;
  const auto spline = [&](const float* s) { return catmull_rom(s[i0], s[i], s[i2], s[i3], t); };
  return {spline(pair.left), spline(pair.right)};
}

// The stereo value at fractional frame x: 0 outside 0..frames (also for a NaN x).
inline StereoSample resample_read(const ChannelPairView& pair, double x) {
  if (!(x >= 0.0) || pair.frames == 0 || x >= static_cast<double>(pair.frames)) return {};
  const double floor_x = std::floor(x);
  const uint64_t i = saturating_cast<uint64_t>(floor_x);  // 0 <= floor_x < frames: exact
  return resample_read_at(pair, i, static_cast<float>(x - floor_x));
}

// The mono means (left plus right, halved) of `count` frames from `start` on, 0 outside the
// source, into `out`. What the key-lock restart search compares.
inline void mono_run(const ChannelPairView& pair, int64_t start, size_t count, float* out) {
  for (size_t j = 0; j < count; ++j) {
    const int64_t i = start + static_cast<int64_t>(j);
    out[j] = i < 0 || static_cast<uint64_t>(i) >= pair.frames ? 0.0f : 0.5f * (pair.left[i] + pair.right[i]);
  }
}

}  // namespace qv
