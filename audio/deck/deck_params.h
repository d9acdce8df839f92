// How the deck reads its region of the parameter block (audio thread). A value that is not
// finite stands for the parameter's default, so no NaN or infinity from a controller or a
// script ever reaches a position, a filter state or an index.
#pragma once

#include <cstddef>

#include "audio/param_block.h"
#include "common/float_util.h"

namespace qv {

// A numeric deck parameter, its default when the stored value is not finite.
inline float deck_value(const ParamBlock& params, size_t deck, DeckParam p) {
  return deck_param_for_render(params, deck, p);
}

// A deck switch: on at 0.5 or more; NaN is off.
inline bool deck_on(const ParamBlock& params, size_t deck, DeckParam p) {
  return switch_on(params.deck(deck, p));
}

// The render's own writes of a switch: 1.0 for on, 0.0 for off.
inline void deck_set_switch(ParamBlock& params, size_t deck, DeckParam p, bool on) {
  params.set_deck(deck, p, on ? 1.0f : 0.0f);
}

// 1 + PitchSlider × PitchRangePct: the deck's pitch ratio without nudges.
inline double deck_pitch_ratio(const ParamBlock& params, size_t deck) {
  return 1.0 + static_cast<double>(deck_value(params, deck, DeckParam::PitchSlider)) *
                   static_cast<double>(deck_value(params, deck, DeckParam::PitchRangePct));
}

}  // namespace qv
