// The deck's tone stage, per frame on the audio thread: trim with the load gain, the band EQ,
// the colour filter, the meters and the channel fader, giving the pre- and post-fader pairs.
// Prepare (tone_prepare) for a rate off the audio thread; it keeps the filter states.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "audio/deck/colour_filter.h"
#include "audio/deck/eq_bank.h"
#include "audio/param_block.h"
#include "audio/resampler.h"

namespace qv {

// The crossfader fusion values the render computes once per call for each deck; neutral is
// 1, 1, 0.
struct DeckFusion {
  float bass_gain = 1.0f;
  float vocal_gain = 1.0f;
  float filter_offset = 0.0f;
};

// Levels of one render call, zeroed by the render at the start of every call.
struct DeckMeters {
  float peak_left = 0.0f;
  float peak_right = 0.0f;
  float sum_squares = 0.0f;  // sum of (L² + R²) / 2
  uint32_t count = 0;
};

// Remembers the last input and output of a costly curve, so a knob that does not move costs
// no pow() per frame.
struct CurveMemo {
  float input = std::numeric_limits<float>::quiet_NaN();
  float output = 0.0f;
  template <class F>
  float operator()(float x, F&& curve) {
    if (!(x == input)) {
      input = x;
      output = curve(x);
    }
    return output;
  }
};

struct ToneState {
  EqBank eq;
  ColourFilter colour;
  float gain_smoothing = 0.0f;  // one-pole coefficient for trim, fader and stems, 5 ms
  float trim_gain = 1.0f;       // smoothed
  float fader_gain = 1.0f;      // smoothed
  std::array<float, 5> stem_gains{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // smoothed, stem order
  DeckMeters meters;
  CurveMemo trim_curve, low_curve, mid_curve, high_curve;
};

// The two stereo pairs a deck delivers per frame.
struct DeckPairs {
  float post_left = 0.0f, post_right = 0.0f;
  float pre_left = 0.0f, pre_right = 0.0f;
};

// Knob position (0..1, 0.5 neutral) to gain: kill at the bottom, -12 dB at 0.25, +12 dB at 1.
float knob_gain(float x);

// Filter coefficients and smoothing constants for the output rate; states and smoothed values stay.
void tone_prepare(ToneState& tone, double sample_rate);
// What a new track resets: EQ and colour states, band gains to 1, colour to 0. Trim, fader and
// stem gains carry over.
void tone_reset_for_load(ToneState& tone);

// Trim, EQ (skipped when the stems carry the EQ), colour filter, meters and fader for one frame.
DeckPairs tone_process(ToneState& tone, const ParamBlock& params, size_t deck, float load_gain,
                       bool eq_on_stems, const DeckFusion& fusion, StereoSample in);

// A sample that is not finite becomes 0 before it reaches a filter state.
inline float finite_sample(float x) { return (x - x == 0.0f) ? x : 0.0f; }

}  // namespace qv
