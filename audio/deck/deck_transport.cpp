// The per-frame transport (audio thread; no allocation).
#include "audio/deck/deck_transport.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_jumps.h"
#include "audio/deck/deck_loops.h"
#include "audio/deck/deck_params.h"
#include "common/float_util.h"

namespace qv {
namespace {

constexpr double kMinRampSec = 0.002;
constexpr double kJogFollow = 0.08;
constexpr double kStillSpeed = 0.000001;
// 33⅓ turns a minute, in radians per second, at normal speed.
constexpr double kPlatterRadPerSec = 3.4906554;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

void fire_pending_jump(DeckState& deck, ParamBlock& params, bool playing) {
  if (!deck.pending_jump) return;
  const double phase = deck_beat_phase(deck);
  if (playing && phase >= 0.03 && phase <= 0.97) return;  // keeps waiting for the beat
  const double target = static_cast<double>(deck.pending_target);
  deck.position = target;
  if (deck.pending_play) deck_set_switch(params, deck.deck_index, DeckParam::Play, true);
  deck.pending_jump = false;
  keylock_restart(deck.keylock);  // the slip position is not part of a waiting jump
}

// An active loop that holds the position and ends within the track: it wraps on the next frame,
// so reaching the last frame inside it is not the end of the track.
bool loop_holds_position(const DeckState& deck) {
  return deck.loop_active && deck.loop_out > deck.loop_in && deck.loop_out <= deck.track->frames &&
         deck.position >= static_cast<double>(deck.loop_in) && deck.position < static_cast<double>(deck.loop_out);
}

void end_of_track(DeckState& deck, ParamBlock& params, bool lone_deck) {
  const uint64_t frames = deck.track->frames;
  const double last = static_cast<double>(frames - 1);
  if (deck.position >= last) {
    if (loop_holds_position(deck)) return;
    if (frames > 2048 && lone_deck && deck.speed > 0.0) {
      // Dead-air guard: the only playing deck keeps playing, in four beats at its end.
      deck_emergency_loop(deck);
      if (loop_holds_position(deck)) return;
    }
    deck.position = last;
    deck.speed = 0.0;
    deck_set_switch(params, deck.deck_index, DeckParam::Play, false);
  } else if (deck.position < 0.0) {
    deck.position = 0.0;
    deck.speed = 0.0;
  }
}

// The pitch ratio with both nudges, 0.05..3.
double speed_ratio(const DeckState& deck, const ParamBlock& params) {
  const size_t d = deck.deck_index;
  return clamp_nan(deck_pitch_ratio(params, d) + deck_value(params, d, DeckParam::PitchNudge) + deck.phase_nudge,
                   0.05, 3.0, 1.0);
}

// The speed the deck ramps towards: track frames per output frame at the pitch ratio, signed by
// the direction of play; 0 when stopped.
double target_speed(const DeckState& deck, const ParamBlock& params, double base, double ratio) {
  const size_t d = deck.deck_index;
  if (!deck_on(params, d, DeckParam::Play)) return 0.0;
  return base * ratio * (deck_on(params, d, DeckParam::ReverseMode) ? -1.0 : 1.0);
}

// How far the speed moves towards `target` in one output frame: from rest to normal speed in
// the start ramp's time when speeding up, from normal speed to rest in the stop ramp's otherwise.
double ramp_step(const DeckState& deck, const ParamBlock& params, double base, double target) {
  const bool rising = std::abs(target) > std::abs(deck.speed);
  const double ramp_sec = std::max<double>(
      deck_value(params, deck.deck_index, rising ? DeckParam::StartRampSec : DeckParam::StopRampSec), kMinRampSec);
  return base / (deck.output_sample_rate * ramp_sec);
}

}  // namespace

double deck_ramp_lead(const DeckState& deck, const ParamBlock& params) {
  if (!deck.track || deck_on(params, deck.deck_index, DeckParam::JogTouchActive)) return 0.0;
  const double base = deck_track_rate(deck) / deck.output_sample_rate;
  const double target = target_speed(deck, params, base, speed_ratio(deck, params));
  const double gap = deck.speed - target;
  const double step = ramp_step(deck, params, base, target);
  if (std::abs(gap) <= step) return 0.0;
  // The speed closes the gap linearly, in |gap| / step frames: on average half the gap ahead.
  return gap * (std::abs(gap) / step) * 0.5;
}

TransportFrame deck_transport_step(DeckState& deck, ParamBlock& params, bool lone_deck) {
  const size_t d = deck.deck_index;
  const double out_rate = deck.output_sample_rate;
  TransportFrame tf;
  tf.base = deck_track_rate(deck) / out_rate;

  // 1. Rates.
  const bool playing = deck_on(params, d, DeckParam::Play);
  const bool reverse = deck_on(params, d, DeckParam::ReverseMode);
  const bool jog = deck_on(params, d, DeckParam::JogTouchActive);
  tf.ratio = speed_ratio(deck, params);
  const double nominal = tf.base * tf.ratio * (reverse ? -1.0 : 1.0);
  const double target = target_speed(deck, params, tf.base, tf.ratio);

  // 2-3. Ramp towards the target, or follow the jog wheel.
  const double jog_speed = static_cast<double>(deck_value(params, d, DeckParam::JogVelocity)) * tf.base;
  if (jog) {
    deck.speed += (jog_speed - deck.speed) * kJogFollow;
  } else {
    const double step = ramp_step(deck, params, tf.base, target);
    if (std::abs(target - deck.speed) <= step) {
      deck.speed = target;
    } else {
      deck.speed += target > deck.speed ? step : -step;
    }
  }

  // 4. Motion and platter.
  if (std::abs(deck.speed) > kStillSpeed) {
    deck.position += deck.speed;
    double angle = deck.platter_angle + (deck.speed / tf.base) * kPlatterRadPerSec / out_rate;
    if (angle >= kTwoPi || angle < 0.0) {  // a frame's turn is tiny; only a fast jog needs fmod
      angle = std::fmod(angle, kTwoPi);
      if (angle < 0.0) angle += kTwoPi;
    }
    deck.platter_angle = static_cast<float>(angle);
  }

  // 5. Slip position: runs on at the unramped speed only while something may take the
  // playhead away from it (reverse, slip, jog, a loop roll).
  deck.slip_position = playing ? deck.slip_position + nominal : deck.position;
  if (!reverse && !deck_on(params, d, DeckParam::SlipMode) && !jog && !deck.roll_active) {
    deck.slip_position = deck.position;
  }

  deck_loop_wrap(deck);           // 6.
  fire_pending_jump(deck, params, playing);  // 7.
  end_of_track(deck, params, lone_deck);     // 8.
  tf.moving = std::abs(deck.speed) > kStillSpeed;
  return tf;
}

}  // namespace qv
