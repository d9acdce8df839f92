// Views over decoded audio for the Catmull-Rom reader (audio thread, no allocation).
#include "audio/resampler.h"

#include <algorithm>

namespace qv {

ChannelPairView channel_pair_view(const std::vector<float>& left, const std::vector<float>& right,
                                  uint64_t frames) {
  const uint64_t held = std::min<uint64_t>(left.size(), right.size());
  return {left.data(), right.data(), std::min(frames, held)};
}

ChannelPairView channel_pair_view(const DecodedAudio* audio) {
  if (audio == nullptr) return {};
  return channel_pair_view(audio->left, audio->right, audio->frames);
}

}  // namespace qv
