// The loudness is the mean power of at most ~200,000 frames taken at an even stride, which is
// plenty for a level and keeps the cost independent of the track's length.
#include "analysis/loudness.h"

#include <algorithm>
#include <cmath>

#include "common/float_util.h"

namespace qv {
namespace {

constexpr uint64_t kTargetReadFrames = 100000;
constexpr double kSilenceFloorRms = 0.000001;
constexpr double kLoudnessOffsetDb = 0.691;
constexpr float kTargetLufs = -14.0f;
constexpr float kMaxGainDb = 12.0f;

}  // namespace

float autogain_for(float lufs_integrated) {
  // A NaN level (non-finite samples) gets no gain rather than a NaN one.
  return clamp_nan(kTargetLufs - lufs_integrated, -kMaxGainDb, kMaxGainDb, 0.0f);
}

int32_t energy_for(float lufs_integrated) {
  const float rating = std::round(((lufs_integrated + 22.0f) / 14.0f) * 10.0f);
  return std::clamp(saturating_cast<int32_t>(rating), 1, 10);
}

LoudnessAnalysis measure_loudness(const DecodedAudio& audio) {
  const uint64_t frames = std::min<uint64_t>(audio.frames, std::min(audio.left.size(), audio.right.size()));
  if (frames == 0) return LoudnessAnalysis{};

  const uint64_t stride = std::max<uint64_t>(1, frames / kTargetReadFrames);
  double sum = 0.0;
  uint64_t count = 0;
  for (uint64_t i = 0; i < frames; i += stride, ++count) {
    const double l = audio.left[i];
    const double r = audio.right[i];
    sum += (l * l + r * r) / 2.0;
  }
  const double rms = std::sqrt(sum / static_cast<double>(count));
  // max_nan: a NaN power counts as silence instead of poisoning every value after it.
  const double db = 20.0 * std::log10(max_nan(rms, kSilenceFloorRms)) - kLoudnessOffsetDb;

  LoudnessAnalysis result;
  result.lufs_integrated = static_cast<float>(db);
  result.autogain_db = autogain_for(result.lufs_integrated);
  result.energy_level = energy_for(result.lufs_integrated);
  return result;
}

}  // namespace qv
