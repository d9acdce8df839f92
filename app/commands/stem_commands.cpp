// Each stem command hands its work to the stems manager and answers its JSON or error text.
#include "app/commands/stem_commands.h"

#include "stems/stem_download.h"
#include "stems/stems_manager.h"

namespace qv::cmd {
namespace {

// Success carries no data, so it becomes null; a failed Status passes its error text on unchanged.
CommandAnswer status_answer(const Status& status) {
  return status ? CommandAnswer::null() : CommandAnswer::error(status.error());
}

}  // namespace

CommandAnswer get_stem_capabilities(const CommandContext& ctx) {
  return CommandAnswer::json(stem_capabilities_json(ctx.stems->capabilities()));
}

// The catalogue comes from a free function, not the manager, so the context goes unused.
CommandAnswer list_stem_model_catalog(const CommandContext&) {
  return CommandAnswer::json(model_catalog_json(stem_model_catalog()));
}

CommandAnswer get_stem_model_manifest(const CommandContext& ctx) {
  return CommandAnswer::json(model_manifest_json(ctx.stems->manifest()));
}

// A missing id is handed on as nullopt, not refused here: its meaning is the manager's to decide.
CommandAnswer set_active_stem_model(const CommandContext& ctx, std::optional<std::string> model_id) {
  return status_answer(ctx.stems->set_active_model(model_id));
}

CommandAnswer delete_stem_model(const CommandContext& ctx, std::string model_id) {
  return status_answer(ctx.stems->delete_model(model_id));
}

// Null means the start was accepted, not that the model has arrived.
CommandAnswer start_stem_model_download(const CommandContext& ctx, std::string model_id) {
  return status_answer(stems_manager_start_download(ctx.stems, model_id));
}

// Null says only that the cancel was requested; whether the download has ended is read from
// get_stem_download_status.
CommandAnswer cancel_stem_model_download(const CommandContext& ctx) {
  ctx.stems->request_cancel();
  return CommandAnswer::null();
}

CommandAnswer get_stem_download_status(const CommandContext& ctx) {
  return CommandAnswer::json(stem_download_status_json(ctx.stems->download_status()));
}

}  // namespace qv::cmd
