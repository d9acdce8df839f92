// The render side of one deck. Lives inside the render state; only the audio thread touches it.
#pragma once

#include <cstdint>

#include "audio/shared_data.h"

namespace qv {

struct DeckState {
  Ref<DecodedAudio> track;
  Ref<StemSet> stems;
  Ref<BeatGrid> grid;             // always present once the render state exists (maybe empty)
  uint32_t load_generation = 0;   // the generation of the last LoadTrack applied
};

}  // namespace qv
