// Commands of the page's display settings kept in the data folder (app/display_settings.h).
// Both on the blocking pool: they read and write a file.
#pragma once

#include <optional>
#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

// The settings kept, as one JSON object of texts ({} when none, or when the file fails its checks).
CommandAnswer get_display_settings(const CommandContext& ctx);

// Keeps `value` under `key`, or forgets the key for null; answers null, or why not.
CommandAnswer keep_display_setting(const CommandContext& ctx, std::string key, std::optional<std::string> value);

}  // namespace qv::cmd
