// Tempo sync and phase alignment of a deck against the master deck. The render runs
// deck_sync_to_master on every non-master deck once per call; the SyncToMaster command also
// snaps the phase with deck_phase_align, and a synced deck's start meets the master's beat
// through deck_sync_start. Audio thread.
#pragma once

#include <cstddef>

#include "audio/deck/deck_state.h"
#include "audio/param_block.h"

namespace qv {

// The octave a synced deck counts its own tempo in: ×½, ×1 or ×2 of its grid's tempo,
// whichever lies nearest the master's (by ratio; ×1 on a tie). A 140 BPM track whose grid reads
// 70 syncs to 130 at 130/140, not at the pitch range's limit; a 90 BPM track follows a 174 BPM
// master at double time.
double sync_octave(double own_tempo_bpm, double master_tempo_bpm);

// With SyncEnabled on, MasterDeckFlag off and a track with a beat: records in `sync_state`
// whether the pitch range reaches the master's tempo and sets the deck's PitchSlider so that its
// tempo, in the octave nearest the master's, meets the master's, and a small speed nudge (at
// most ±0.5 %) that pulls its beat phase, counted in that octave, towards the master's.
// Out of range the slider stops at its limit and the nudge is 0. A track without a beat keeps
// its pitch (NoBeat); otherwise (sync off, the master itself, no track) the state is Off, the
// nudge 0 and nothing else changes.
void deck_sync_to_master(DeckState& deck, ParamBlock& params, double master_tempo_bpm, double master_phase);

// Moves the play position so that the deck's beat phase, counted in the octave that sync
// takes against `master_tempo_bpm`, meets `master_phase` (the nearer way round, never before
// frame 0); the phase is read `lead_frames` on from the position, where the deck's speed ramp
// will have taken it. Needs a track. The slip position stays.
void deck_phase_align(DeckState& deck, double master_tempo_bpm, double master_phase, double lead_frames = 0.0);

// The master's beat as the render found it at the start of a call, so that a deck starting
// anywhere in the call can tell where the master's beat is at that frame. Running only while a
// master with a beat plays.
struct SyncClock {
  bool running = false;
  size_t master_deck = 0;
  double tempo_bpm = 128.0;
  double beat_position = 0.0;    // the master's beats at the call's first frame, where its ramp leads
  double beats_per_frame = 0.0;  // the master's beats per output frame at its speed then
};

// A deck's Play went from off to on `call_frame` frames into the call: when its sync holds
// against a running master (another deck), its position moves so that its beat, once its start
// ramp is over, lands on the master's. Nothing else moves.
void deck_sync_start(DeckState& deck, const ParamBlock& params, const SyncClock& clock, size_t call_frame);

// The signed distance from the deck's beat phase, counted at `octave` × its own beats, to the
// master's, in those beats, -0.5..0.5.
float deck_phase_distance(const DeckState& deck, double master_phase, double octave = 1.0);

}  // namespace qv
