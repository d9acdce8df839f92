// Deck construction, rate change and track loading.
#include "audio/deck/deck.h"

#include <algorithm>

#include "common/float_util.h"

namespace qv {

DeckState deck_new(uint64_t deck_index, uint32_t output_sample_rate) {
  DeckState deck;
  deck.deck_index = deck_index;
  deck.grid = make_ref<BeatGrid>();
  deck_set_sample_rate(deck, output_sample_rate);
  return deck;
}

void deck_set_sample_rate(DeckState& deck, uint32_t output_sample_rate) {
  // A rate of 0 would make every speed infinite; no device opens at 0 Hz, so 1 Hz is only a guard.
  deck.output_sample_rate = std::max<uint32_t>(output_sample_rate, 1);
  KeyLockState fresh = keylock_window_new(deck.output_sample_rate);
  deck.keylock = std::move(fresh);
  tone_prepare(deck.tone, deck.output_sample_rate);
}

void deck_load_track(DeckState& deck, Ref<DecodedAudio> track, Ref<BeatGrid> grid, float gain) {
  deck.track = std::move(track);
  deck.grid = std::move(grid);
  deck.stems.reset();  // already retired by the caller: a no-op that keeps the rule visible
  deck.grid_info = grid_scan(deck.grid.get());
  deck.load_gain = clamp_nan(gain, 0.25f, 3.0f, 1.0f);
  deck.cue_point = grid_origin_frame(deck.grid.get(), deck.grid_info);
  deck.position = 0.0;
  deck.slip_position = 0.0;
  deck.speed = 0.0;
  deck.loop_active = false;
  deck.emergency_loop = false;
  deck.pending_jump = false;
  keylock_restart(deck.keylock);
  tone_reset_for_load(deck.tone);
}

void deck_take_analysis(DeckState& deck, Ref<BeatGrid> grid, float gain) {
  const uint64_t old_origin = grid_origin_frame(deck.grid.get(), deck.grid_info);
  deck.grid = std::move(grid);
  deck.grid_info = grid_scan(deck.grid.get());
  deck.load_gain = clamp_nan(gain, 0.25f, 3.0f, 1.0f);
  if (deck.cue_point == old_origin) deck.cue_point = grid_origin_frame(deck.grid.get(), deck.grid_info);
}

}  // namespace qv
