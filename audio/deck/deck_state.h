// The render side of one deck: transport, loops, key-lock grains and tone state. Lives inside
// the render state; only the audio thread touches it (deck_new and deck_set_sample_rate run
// while the render state rests, off the audio thread).
#pragma once

#include <cstdint>

#include "audio/deck/beat_grid_math.h"
#include "audio/deck/deck_tone.h"
#include "audio/deck/keylock.h"
#include "audio/shared_data.h"

namespace qv {

// Whether a deck's sync holds, as the last render call found it. Sync asked for can still fail:
// the pitch range does not reach the master's tempo in any octave, or the track has no beat.
enum class SyncState : uint8_t { Off, Locked, OutOfRange, NoBeat };

struct DeckState {
  uint64_t deck_index = 0;  // selects the deck's region of the parameter block
  Ref<DecodedAudio> track;
  Ref<StemSet> stems;
  Ref<BeatGrid> grid;             // always present once the render state exists (maybe empty)
  GridInfo grid_info;             // learnt from `grid` at load
  uint32_t load_generation = 0;   // the generation of the last LoadTrack applied

  double position = 0.0;       // play position, track frames
  double slip_position = 0.0;  // where the track would be without slip-type interventions
  uint64_t cue_point = 0;
  double speed = 0.0;          // signed, track frames per output frame
  uint64_t loop_in = 0;
  uint64_t loop_out = 0;
  bool loop_active = false;
  bool roll_active = false;
  bool emergency_loop = false;
  bool pending_jump = false;  // a quantized jump waits for the beat
  uint64_t pending_target = 0;
  bool pending_play = false;
  float load_gain = 1.0f;     // 0.25..3
  double phase_nudge = 0.0;   // speed offset from phase following, -0.005..0.005
  float platter_angle = 0.0f;  // radians, 0..2π
  // 1 while the deck moves, 0 at rest, ramping between the two: a deck at rest would hold the
  // sample under its play position, a DC offset on the master and a click at every stop and
  // start.
  float motion_gain = 0.0f;
  // Play as the deck last saw it: a start (off to on) on a synced deck meets the master's beat.
  bool play_seen = false;
  SyncState sync_state = SyncState::Off;

  uint32_t output_sample_rate = 48000;
  KeyLockState keylock;
  ToneState tone;
};

}  // namespace qv
