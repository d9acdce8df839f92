// Commands that hand a track's side files to the page: `get_waveform_qvwf` (the waveform cache
// file as raw bytes) and `get_track_lyrics_lrc` (the LRC text). Tasks on the async runtime whose
// reads run on the blocking pool; they need no component and take no lock.
#pragma once

#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The file's bytes unchanged, "Invalid QVWF waveform cache file", or the system's message.
boost::asio::awaitable<CommandAnswer> get_waveform_qvwf(CommandContext ctx, std::string path);

// The file's text as a JSON string; "" for an empty path without touching the file system;
// "stream did not contain valid UTF-8", or the system's message.
boost::asio::awaitable<CommandAnswer> get_track_lyrics_lrc(CommandContext ctx, std::string path);

}  // namespace qv::cmd
