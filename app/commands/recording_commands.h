// Mix recording: `toggle_recording` starts a WAV file with a CUE sheet beside it and hands the
// writer to the engine, or asks the engine to stop. Event loop thread.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_context.h"
#include "common/records/track_record.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The CUE sheet of a recording stamped `stamp` into `wav_name`, with deck 0's track when it
// holds one. Quotes and line breaks in the tags are dropped so that each stays one valid line.
std::string recording_cue_sheet(int64_t stamp, const std::string& wav_name, const TrackRecord* deck0_track);

// The command with the clock read as `now_seconds` (seconds since 1970; negative gives 0).
CommandAnswer toggle_recording_at(const CommandContext& ctx, int64_t now_seconds);
CommandAnswer toggle_recording(const CommandContext& ctx);

}  // namespace qv::cmd
