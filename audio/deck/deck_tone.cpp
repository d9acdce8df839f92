// The deck's tone stage (audio thread for tone_process; no allocation).
#include "audio/deck/deck_tone.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_params.h"

namespace qv {
namespace {

// Tests for finite first, because std::clamp would let a NaN through. An infinity becomes silence
// too, not ±4.
float clamp_pair_value(float x) {
  if (!std::isfinite(x)) return 0.0f;
  return std::clamp(x, -4.0f, 4.0f);
}

}  // namespace

// Squared up to the middle, exponential above it. Both halves give 1 at 0.5, so the knob crosses
// neutral without a step: 0.25 gives 0.25, 1 gives about 3.98. A NaN counts as neutral.
float knob_gain(float x) {
  x = clamp_nan(x, 0.0f, 1.0f, 0.5f);
  if (x <= 0.01f) return 0.0f;
  if (x <= 0.5f) return (2.0f * x) * (2.0f * x);
  return std::pow(10.0f, (2.0f * x - 1.0f) * 12.0f / 20.0f);
}

void tone_prepare(ToneState& tone, double sample_rate) {
  eq_bank_init(tone.eq, sample_rate);
  colour_filter_init(tone.colour, sample_rate);
  // The factor shrinks a gap to 1/e, about 37 %, in 5 ms; at 48000 Hz it is exp(-1/240), about
  // 0.9958.
  tone.gain_smoothing = static_cast<float>(std::exp(-1.0 / (0.005 * sample_rate)));
}

void tone_reset_for_load(ToneState& tone) {
  eq_bank_reset(tone.eq);
  colour_filter_reset(tone.colour);
}

DeckPairs tone_process(ToneState& tone, const ParamBlock& params, size_t deck, float load_gain,
                       bool eq_on_stems, const DeckFusion& fusion, StereoSample in) {
  float l = finite_sample(in.left);
  float r = finite_sample(in.right);

  // Trim: ±12 dB around the gain the track was loaded with.
  const float trim_norm = clamp_nan(deck_value(params, deck, DeckParam::TrimGainNorm), 0.0f, 1.0f);
  // The load gain is multiplied outside the memo, which is keyed on the knob alone; inside, a new
  // load gain would go unnoticed until the knob moved.
  const float trim_target =
      tone.trim_curve(trim_norm, [](float t) { return std::pow(10.0f, (t - 0.5f) * 24.0f / 20.0f); }) * load_gain;
  tone.trim_gain = smooth_towards(tone.trim_gain, trim_target, tone.gain_smoothing);
  // The product can overflow even from finite factors, and a filter state would carry the infinity
  // on into later frames.
  l = finite_sample(l * tone.trim_gain);
  r = finite_sample(r * tone.trim_gain);

  if (!eq_on_stems) {
    EqBank& eq = tone.eq;
    // Fusion scales the knob position, not the gain: a neutral 0.5 at bass_gain 0.5 becomes 0.25,
    // which is -12 dB and not -6.
    const float low_target = tone.low_curve(fusion.bass_gain * deck_value(params, deck, DeckParam::EqLow), knob_gain);
    const float mid_target = tone.mid_curve(deck_value(params, deck, DeckParam::EqMid), knob_gain);
    const float high_target = tone.high_curve(deck_value(params, deck, DeckParam::EqHigh), knob_gain);
    eq.low_gain = smooth_towards(eq.low_gain, low_target, eq.smoothing);
    eq.mid_gain = smooth_towards(eq.mid_gain, mid_target, eq.smoothing);
    eq.high_gain = smooth_towards(eq.high_gain, high_target, eq.smoothing);
    // Each channel has its own index in the bank, while both share the band gains, moved once per
    // frame above.
    const EqBands bl = eq_bank_split(eq, 0, l);
    const EqBands br = eq_bank_split(eq, 1, r);
    l = finite_sample(static_cast<float>(bl.low * eq.low_gain + bl.mid * eq.mid_gain + bl.high * eq.high_gain));
    r = finite_sample(static_cast<float>(br.low * eq.low_gain + br.mid * eq.mid_gain + br.high * eq.high_gain));
  }

  const float colour_target =
      clamp_nan(deck_value(params, deck, DeckParam::ColorFilter) + fusion.filter_offset, -1.0f, 1.0f, 0.0f);
  colour_filter_process(tone.colour, colour_target, l, r);

  // Metered after trim, EQ and colour but before the fader, so a deck with its fader closed still
  // shows its level.
  DeckMeters& m = tone.meters;
  m.peak_left = std::max(m.peak_left, std::abs(l));
  m.peak_right = std::max(m.peak_right, std::abs(r));
  m.sum_squares += (l * l + r * r) / 2.0f;
  m.count += 1;

  // Squared for a gentler taper: the fader at half gives a gain of 0.25.
  const float fader = clamp_nan(deck_value(params, deck, DeckParam::ChannelFader), 0.0f, 1.0f);
  tone.fader_gain = smooth_towards(tone.fader_gain, fader * fader, tone.gain_smoothing);

  DeckPairs out;
  out.pre_left = clamp_pair_value(l);
  out.pre_right = clamp_pair_value(r);
  // Scales the unclamped sample: a 6 at fader gain 0.5 leaves as 3, where the clamped pre-fader
  // value would give 2.
  out.post_left = clamp_pair_value(l * tone.fader_gain);
  out.post_right = clamp_pair_value(r * tone.fader_gain);
  return out;
}

}  // namespace qv
