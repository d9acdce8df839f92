// Mix recording: `toggle_recording` starts a WAV file with a CUE sheet beside it and hands the
// writer to the engine, or asks the engine to stop and waits for the file. Blocking pool.
#pragma once

#include <cstdint>
#include <string>

#include "app/command_context.h"
#include "common/records/track_record.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// A recording that ended by itself: {"path","reason","kept_seconds"}, sent to every page.
inline constexpr const char* kRecordingStoppedEvent = "quorvane://recording-stopped";
// The disk refuses a running recording's writes: {"path","held_seconds","seconds_left","written"},
// sent to every page at the first refusal, as each second of the hold goes, and with `written`
// true once room returned and what was held reached the file.
inline constexpr const char* kRecordingDiskFullEvent = "quorvane://recording-disk-full";

// The CUE sheet of a recording stamped `stamp` into `wav_name`, with deck 0's track when it
// holds one. Quotes and line breaks in the tags are dropped so that each stays one valid line.
std::string recording_cue_sheet(int64_t stamp, const std::string& wav_name, const TrackRecord* deck0_track);

// The command with the clock read as `now_seconds` (seconds since 1970; negative gives 0). One
// toggle runs at a time; a stop blocks until the file is complete (or could not be), so the
// command table runs it on the blocking pool.
CommandAnswer toggle_recording_at(const CommandContext& ctx, int64_t now_seconds);
boost::asio::awaitable<CommandAnswer> toggle_recording(CommandContext ctx);

}  // namespace qv::cmd
