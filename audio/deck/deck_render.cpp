// The deck's per-frame chain over a block (audio thread; no allocation).
#include "audio/deck/deck_render.h"

#include <algorithm>
#include <cmath>

#include "audio/deck/deck_params.h"
#include "audio/deck/deck_stems.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_transport.h"
#include "audio/deck/keylock.h"
#include "audio/resampler.h"

namespace qv {
namespace {

// Below this speed the deck counts as not moving for the time stretch.
constexpr double kStretchMinSpeed = 0.05;
// A deck that comes to rest fades out over this time, and one that starts fades in: long
// enough not to click, short enough that a stopped deck is silent on the master within 5 ms,
// behind the limiter's 1.5 ms look-ahead.
constexpr double kRestFadeSec = 0.003;

// The time stretch serves key lock (a pitch ratio away from 1) and key shift, but only while the
// deck moves: at rest its grains would keep replaying the 32 ms around the play position.
bool use_time_stretch(const ParamBlock& params, size_t d, double ratio, double speed, float key_shift) {
  if (!(std::abs(speed) > kStretchMinSpeed)) return false;
  if (deck_on(params, d, DeckParam::KeyLockEnabled) && std::abs(ratio - 1.0) > 0.002) return true;
  return !deck_on(params, d, DeckParam::JogTouchActive) && std::abs(key_shift) > 0.05f;
}

double pitch_factor(float key_shift_semitones) {
  const double pitch = std::exp2(static_cast<double>(key_shift_semitones) / 12.0);
  return std::isfinite(pitch) ? pitch : 1.0;
}

// One frame of the deck's source (its track or its stem mix) at the play position: through the
// time stretch when key lock or key shift calls for it, else plainly. Both sources take the
// same way, so the stem faders never change how the deck is read.
template <class Source>
StereoSample read_source(DeckState& deck, const ParamBlock& params, const TransportFrame& tf, const Source& source) {
  const size_t d = deck.deck_index;
  const float key_shift = deck_value(params, d, DeckParam::KeyShiftSemitones);
  if (use_time_stretch(params, d, tf.ratio, deck.speed, key_shift)) {
    return keylock_read(deck.keylock, source, deck.position, deck.speed, tf.base, pitch_factor(key_shift));
  }
  // The grains resume from the play position when the stretch is next needed.
  keylock_restart(deck.keylock);
  return resample_read(source, deck.position);
}

float step_towards(float value, float target, float step) {
  return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

}  // namespace

void deck_meters_reset(DeckState& deck) { deck.tone.meters = DeckMeters{}; }

void deck_render_block(DeckState& deck, ParamBlock& params, const DeckCallInputs& inputs,
                       const DeckBlockOutput& out, size_t frames) {
  const ChannelPairView track = channel_pair_view(deck.track.get());
  if (!deck.track || deck.track->frames == 0) {
    std::fill_n(out.post_left, frames, 0.0f);
    std::fill_n(out.post_right, frames, 0.0f);
    std::fill_n(out.pre_left, frames, 0.0f);
    std::fill_n(out.pre_right, frames, 0.0f);
    return;
  }
  const StemViews stems = stem_views(deck.stems.get());
  const StemMixView stem_mix = stem_mix_view(deck.tone, stems);
  const bool stems_attached = static_cast<bool>(deck.stems);
  const size_t d = deck.deck_index;
  const auto fade_step = static_cast<float>(1.0 / (kRestFadeSec * deck.output_sample_rate));

  for (size_t i = 0; i < frames; ++i) {
    // Before the transport moves it: the start ramp and the fade-in cover the move.
    const bool play = deck_on(params, d, DeckParam::Play);
    if (play && !deck.play_seen) deck_sync_start(deck, params, inputs.sync, inputs.call_frame + i);
    deck.play_seen = play;
    const TransportFrame tf = deck_transport_step(deck, params, inputs.lone_deck);

    const bool eq_mode = deck_on(params, d, DeckParam::EqMode);
    stems_update_gains(deck.tone, params, d, eq_mode, inputs.fusion);
    const bool from_stems = stem_mix_applies(deck.tone, stems_attached, eq_mode);

    // The fade reaches exactly 0 and exactly 1, so a deck at rest is silent and a playing one
    // passes its samples unchanged. It shapes the source (the filters never hold the held
    // sample) and the pairs (the filters' tails end with it).
    deck.motion_gain = step_towards(deck.motion_gain, tf.moving ? 1.0f : 0.0f, fade_step);
    const float motion = deck.motion_gain;
    StereoSample source;
    if (motion > 0.0f) {
      source = from_stems ? read_source(deck, params, tf, stem_mix) : read_source(deck, params, tf, track);
      source.left *= motion;
      source.right *= motion;
    }

    const bool eq_on_stems = eq_mode && stems_attached;
    const DeckPairs pairs = tone_process(deck.tone, params, d, deck.load_gain, eq_on_stems, inputs.fusion, source);
    out.post_left[i] = pairs.post_left * motion;
    out.post_right[i] = pairs.post_right * motion;
    out.pre_left[i] = pairs.pre_left * motion;
    out.pre_right[i] = pairs.pre_right * motion;
  }
}

}  // namespace qv
