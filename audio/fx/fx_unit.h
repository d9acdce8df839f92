// One FX unit: three effect slots in series with wet/dry, timed by the master deck. It keeps
// its DSP state per deck, so each assigned deck has its own delay line, reverb and LFO.
// Built off the audio thread (fx_unit_new allocates); processed on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "audio/fx/fx_deck_state.h"
#include "audio/fx/fx_settings.h"
#include "audio/param_block.h"

namespace qv {

struct FxUnit {
  uint32_t sample_rate = 0;
  std::array<FxDeckState, kDeckCount> decks;
};

// A silent unit for the rate, with every buffer allocated. Also the way to follow a rate
// change: build a new unit (echoes and tails start empty).
FxUnit fx_unit_new(uint32_t sample_rate);

// Silences every deck's state; allocates nothing.
void fx_unit_reset(FxUnit& unit);

// Runs `frames` frames of deck `deck`'s post-fader signal through the unit, in place.
// `settings` and `timing` are the ones read for this render call. Does nothing when the unit
// is off, not assigned to the deck, or the deck is above 3. Never allocates, locks or logs.
// A sample that is not finite enters the effects as 0.
void fx_unit_process(FxUnit& unit, size_t deck, const FxUnitSettings& settings, const FxTiming& timing,
                     float* left, float* right, size_t frames);

}  // namespace qv
