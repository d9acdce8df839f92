// The stem commands: capabilities, the model catalogue, the manifest, the active model, model
// deletion and the model download. All run on the event loop thread; the download itself runs
// on its own thread and is followed through get_stem_download_status.
#pragma once

#include <optional>
#include <string>

#include "app/command_context.h"
#include "platform/command_answer.h"

namespace qv::cmd {

CommandAnswer get_stem_capabilities(const CommandContext& ctx);
CommandAnswer list_stem_model_catalog(const CommandContext& ctx);
CommandAnswer get_stem_model_manifest(const CommandContext& ctx);
CommandAnswer set_active_stem_model(const CommandContext& ctx, std::optional<std::string> model_id);
CommandAnswer delete_stem_model(const CommandContext& ctx, std::string model_id);
CommandAnswer start_stem_model_download(const CommandContext& ctx, std::string model_id);
CommandAnswer cancel_stem_model_download(const CommandContext& ctx);
CommandAnswer get_stem_download_status(const CommandContext& ctx);

}  // namespace qv::cmd
