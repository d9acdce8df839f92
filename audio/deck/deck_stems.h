// The five-stem mix of a deck, per frame on the audio thread: stem gains and mutes (or, in stem
// EQ mode, the EQ knobs) decide whether the deck plays its stems or its full track.
#pragma once

#include <array>
#include <cstddef>

#include "audio/deck/deck_tone.h"
#include "audio/param_block.h"
#include "audio/resampler.h"
#include "audio/shared_data.h"

namespace qv {

using StemViews = std::array<ChannelPairView, kStemCount>;
StemViews stem_views(const StemSet* stems);  // five empty views for null

// Moves the five smoothed stem gains towards their targets (gains × fusion, or the EQ knob
// curves in stem EQ mode; 0 when muted). Runs every frame, with or without stems attached.
void stems_update_gains(ToneState& tone, const ParamBlock& params, size_t deck, bool eq_mode,
                        const DeckFusion& fusion);

// The stems play instead of the track when they are attached and either the stem EQ mode is on
// or some stem gain is away from unity.
bool stem_mix_applies(const ToneState& tone, bool stems_attached, bool eq_mode);

// The stems as one source at their smoothed gains: what the deck reads in place of its track
// when the stem mix applies, plainly or through the time stretch. Built once per block; the
// gains it points at move every frame.
struct StemMixView {
  const StemViews* stems = nullptr;
  const std::array<float, kStemCount>* gains = nullptr;
  uint64_t frames = 0;  // the longest stem's
};
StemMixView stem_mix_view(const ToneState& tone, const StemViews& stems);

// The sum of the audible stems (smoothed gain above 0.0005) at a track position, each at its
// gain, in stem order.
StereoSample resample_read(const StemMixView& mix, double position_frames);
// The same sum for one whole frame, as the mono mean of its channels.
float mono_at(const StemMixView& mix, int64_t frame);

}  // namespace qv
