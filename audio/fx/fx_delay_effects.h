// The effects that run on a unit's delay line (for one deck): the echo family ("Beat Echo",
// "Dub Tape", "Spiral") and the flanger. One frame at a time, audio thread only.
#pragma once

#include <cmath>
#include <cstddef>

#include "audio/fx/fx_deck_state.h"
#include "audio/fx/fx_frame.h"

namespace qv {

// The frame written `delay` frames before the write position (1 <= delay < line length).
inline FxFrame fx_delay_read(const FxDeckState& s, size_t delay) {
  const size_t line = s.delay_frames();
  const size_t wp = s.write_position;
  const size_t index = wp >= delay ? wp - delay : wp + line - delay;
  return {s.delay_left[index], s.delay_right[index]};
}

inline void fx_delay_write(FxDeckState& s, float left, float right) {
  s.delay_left[s.write_position] = left;
  s.delay_right[s.write_position] = right;
}

// Per-call constants of one echo slot.
struct FxEchoPlan {
  float smoothing = 0.72f;   // feedback low-pass: new = m × echo + (1 − m) × old
  float feedback = 0.0f;     // 0.25 + 0.62 × amount
  float echo_gain = 0.0f;    // 0.45 + 0.45 × amount
  bool saturate = false;     // "Dub Tape": the feedback goes through tanh
  bool cross = false;        // "Spiral": left feeds right and right feeds left
};

inline FxEchoPlan fx_echo_plan(bool dub_tape, bool spiral, float amount) {
  FxEchoPlan p;
  p.smoothing = dub_tape ? 0.45f : 0.72f;
  p.feedback = 0.25f + 0.62f * amount;
  p.echo_gain = 0.45f + 0.45f * amount;
  p.saturate = dub_tape;
  p.cross = spiral;
  return p;
}

inline void fx_echo(FxDeckState& s, const FxEchoPlan& p, size_t delay, FxFrame& x) {
  const FxFrame a = fx_delay_read(s, delay);
  s.feedback_left = p.smoothing * a.left + (1.0f - p.smoothing) * s.feedback_left;
  s.feedback_right = p.smoothing * a.right + (1.0f - p.smoothing) * s.feedback_right;
  float fb_left = s.feedback_left;
  float fb_right = s.feedback_right;
  if (p.saturate) {
    fb_left = std::tanh(1.15f * fb_left);
    fb_right = std::tanh(1.15f * fb_right);
  }
  if (p.cross) {
    fx_delay_write(s, x.left + p.feedback * fb_right, x.right + p.feedback * fb_left);
  } else {
    fx_delay_write(s, x.left + p.feedback * fb_left, x.right + p.feedback * fb_right);
  }
  x.left = 0.75f * x.left + p.echo_gain * a.left;
  x.right = 0.75f * x.right + p.echo_gain * a.right;
}

// `lfo_sine` is sin(2π × LFO phase) of this frame; the delay sweeps 0.5 ms to 0.5 + 6 × amount ms.
inline void fx_flanger(FxDeckState& s, float amount, float sample_rate, float lfo_sine, FxFrame& x) {
  const float seconds = (lfo_sine * 0.5f + 0.5f) * 0.006f * amount + 0.0005f;
  size_t delay = static_cast<size_t>(seconds * sample_rate);  // positive and small: truncation is safe
  if (delay == 0) delay = 1;
  if (delay >= s.delay_frames()) delay = s.delay_frames() - 1;
  const FxFrame a = fx_delay_read(s, delay);
  fx_delay_write(s, a.left * 0.45f + x.left, a.right * 0.45f + x.right);
  x.left = (a.left + x.left) * 0.7f;
  x.right = (a.right + x.right) * 0.7f;
}

}  // namespace qv
