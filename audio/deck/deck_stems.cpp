// The five-stem mix (audio thread; no allocation).
#include "audio/deck/deck_stems.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_params.h"

namespace qv {

StemViews stem_views(const StemSet* stems) {
  StemViews views{};
  if (stems == nullptr) return views;
  for (size_t i = 0; i < kStemCount; ++i) views[i] = channel_pair_view(stems->stems[i]);
  return views;
}

void stems_update_gains(ToneState& tone, const ParamBlock& params, size_t deck, bool eq_mode,
                        const DeckFusion& fusion) {
  std::array<float, kStemCount> target{};
  if (eq_mode) {
    const float high = knob_gain(deck_value(params, deck, DeckParam::EqHigh));
    const float low = knob_gain(deck_value(params, deck, DeckParam::EqLow)) * fusion.bass_gain;
    target = {fusion.vocal_gain * high, knob_gain(deck_value(params, deck, DeckParam::EqMid)), low, low, high};
  } else {
    target = {deck_value(params, deck, DeckParam::StemVocalGain) * fusion.vocal_gain,
              deck_value(params, deck, DeckParam::StemInstGain),
              deck_value(params, deck, DeckParam::StemBassGain) * fusion.bass_gain,
              deck_value(params, deck, DeckParam::StemKickGain) * fusion.bass_gain,
              deck_value(params, deck, DeckParam::StemHiHatGain)};
  }
  constexpr std::array<DeckParam, kStemCount> kMutes{DeckParam::StemVocalMute, DeckParam::StemInstMute,
                                                     DeckParam::StemBassMute, DeckParam::StemKickMute,
                                                     DeckParam::StemHiHatMute};
  for (size_t i = 0; i < kStemCount; ++i) {
    const float t = deck_on(params, deck, kMutes[i]) ? 0.0f : target[i];
    // A gain that overflowed is no gain at all: it must not reach the smoothed state.
    tone.stem_gains[i] = smooth_towards(tone.stem_gains[i], std::isfinite(t) ? t : 0.0f, tone.gain_smoothing);
  }
}

bool stem_mix_applies(const ToneState& tone, bool stems_attached, bool eq_mode) {
  if (!stems_attached) return false;
  if (eq_mode) return true;
  for (float g : tone.stem_gains) {
    if (std::abs(g - 1.0f) > 0.002f) return true;
  }
  return false;
}

StemMixView stem_mix_view(const ToneState& tone, const StemViews& stems) {
  StemMixView mix{&stems, &tone.stem_gains, 0};
  for (const ChannelPairView& stem : stems) mix.frames = std::max(mix.frames, stem.frames);
  return mix;
}

namespace {

// A stem this quiet is left out of the sum (and out of the work).
bool audible(float gain) { return gain > 0.0005f; }

}  // namespace

StereoSample resample_read(const StemMixView& mix, double position_frames) {
  StereoSample sum;
  for (size_t i = 0; i < kStemCount; ++i) {
    const float g = (*mix.gains)[i];
    if (!audible(g)) continue;
    const StereoSample s = resample_read((*mix.stems)[i], position_frames);
    sum.left += s.left * g;
    sum.right += s.right * g;
  }
  return sum;
}

float mono_at(const StemMixView& mix, int64_t frame) {
  float sum = 0.0f;
  for (size_t i = 0; i < kStemCount; ++i) {
    const float g = (*mix.gains)[i];
    if (audible(g)) sum += mono_at((*mix.stems)[i], frame) * g;
  }
  return sum;
}

}  // namespace qv
