// The import commands: `scan_music_folder` (full import, answers when every new track is
// analysed) and `import_audio_files` with its two dialog forms (quick import, analysis left to
// a background thread). Tasks on the runtime; their work runs on the blocking pool.
#pragma once

#include <string>
#include <vector>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// {"imported": how many tracks the folder added, "already_in_library": how many of its files
// the library held before, "unreadable": the refusal of each file that could not be imported,
// naming the file}. A path that is no folder answers "Folder not found: …".
boost::asio::awaitable<CommandAnswer> scan_music_folder(CommandContext ctx, std::string folder_path);

// {"tracks": the tracks of the paths (folders expanded), new or already in the library,
// "unreadable": the refusal of each file that could not be imported (its audio does not
// decode), naming the file, "missing": each given path with nothing at it}.
boost::asio::awaitable<CommandAnswer> import_audio_files(CommandContext ctx, std::vector<std::string> paths);

// The same after a dialog; a cancelled dialog answers no track.
boost::asio::awaitable<CommandAnswer> pick_and_import_audio_files(CommandContext ctx);
boost::asio::awaitable<CommandAnswer> pick_and_import_folder(CommandContext ctx);

}  // namespace qv::cmd
