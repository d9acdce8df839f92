// The deck actions of the pages: sync snap, hot cues, cue, seek, beat jump and loops. Event
// loop thread; each sends at most one engine command and never waits for the audio thread.
#pragma once

#include <cstdint>

#include "app/app_state.h"
#include "app/command_context.h"
#include "common/result.h"
#include "platform/command_answer.h"

namespace qv {

// Switches sync off when it is on (no command); otherwise switches it on and asks the engine
// to match the master. The deck index and engine gates come before it.
CommandAnswer trigger_sync_snap(const CommandContext& ctx, uint64_t deck);

// Jumps to a hot cue. The body is shared by everything that fires hot cues; it answers the
// engine gate's text itself when the engine is missing.
Status trigger_hot_cue_body(const AppState& state, uint64_t deck, uint64_t target_frame, bool quantize,
                            bool play_immediately);
CommandAnswer trigger_hot_cue(const CommandContext& ctx, uint64_t deck, uint64_t target_frame, bool quantize,
                              bool play_immediately);

// `set_new`: the cue point becomes the play position (`play_while_held` unused); otherwise
// return to the cue point, playing while held when asked.
CommandAnswer deck_cue_action(const CommandContext& ctx, uint64_t deck, bool set_new, bool play_while_held);
// Never quantized, whatever the deck's quantize switch says.
CommandAnswer deck_seek(const CommandContext& ctx, uint64_t deck, uint64_t target_frame);
CommandAnswer deck_beat_jump(const CommandContext& ctx, uint64_t deck, double beats);
CommandAnswer deck_auto_loop(const CommandContext& ctx, uint64_t deck, double beats);
CommandAnswer deck_loop_roll(const CommandContext& ctx, uint64_t deck, double beats, bool active);
CommandAnswer deck_loop_scale(const CommandContext& ctx, uint64_t deck, double factor);
CommandAnswer deck_exit_loop(const CommandContext& ctx, uint64_t deck);

}  // namespace qv
