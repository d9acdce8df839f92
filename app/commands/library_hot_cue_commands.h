// `save_hot_cue` and the reader of its `startFrame` argument. Window event loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_args.h"
#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// An unsigned integer that the cue table's signed 64-bit column can hold: a larger one is
// refused like a negative one, where storing it would wrap it to a negative frame.
Result<int64_t> read_cue_start_frame(const json::Value& v);
using CueStartFrame = arg::Arg<int64_t, read_cue_start_frame>;

// Stores a "hotcue" without an end in the track's slot, keeping the slot's row id; null.
CommandAnswer save_hot_cue(const CommandContext& ctx, int64_t track_id, int32_t slot_index, int64_t start_frame,
                           std::string label, std::string color_hex);

}  // namespace qv::cmd
