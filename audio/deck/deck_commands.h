// The deck commands (hot cue, cue, seek, beat jump, loops, loop roll, emergency loop, sync)
// applied to the render state between buffers. Audio thread; nothing here allocates.
#pragma once

#include "audio/render_state.h"

namespace qv {

// Applies one command of kinds 3 to 14. A deck index above 3 does nothing.
void apply_deck_command(RenderState& state, const RezoreCommand& command);

}  // namespace qv
