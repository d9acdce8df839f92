// The five-stem mix of a deck, per frame on the audio thread: stem gains and mutes (or, in stem
// EQ mode, the EQ knobs) decide whether the deck plays its stems or its full track.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/deck/deck_tone.h"
#include "audio/param_block.h"
#include "audio/resampler.h"
#include "audio/shared_data.h"

namespace qv {

// One stem as the reader sees it: `frames` never exceeds what `halves` holds.
struct StemView {
  const uint16_t* halves = nullptr;  // left, right interleaved, binary16
  uint64_t frames = 0;
};
using StemViews = std::array<StemView, kStemCount>;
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
  bool f16c = false;    // widen with the F16C instructions (the processor has them)
};
StemMixView stem_mix_view(const ToneState& tone, const StemViews& stems);

// The sum of the audible stems (smoothed gain above 0.0005) at a track position, each read with
// the Catmull-Rom spline of the track read and at its gain, in stem order. The halves are widened
// as they are read: no allocation, and the F16C form gives the same floats as the portable one.
StereoSample resample_read(const StemMixView& mix, double position_frames);
// The same sum for `count` whole frames from `start` on, each as the mono mean of its channels
// (0 outside the stems), into `out`.
void mono_run(const StemMixView& mix, int64_t start, size_t count, float* out);

}  // namespace qv
