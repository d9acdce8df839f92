// Crate commands: the library does the work, these write its records as the JSON answer. A
// change to a crate is news for every open page's sidebars and lists, as a tag edit is.
#include "app/commands/library_crate_commands.h"

#include "app/background_analysis.h"
#include "common/records/crate_record.h"
#include "library/crates.h"

namespace qv::cmd {
namespace {

// Runs the crate commands: each one calls the library, turns a failure into an error answer and a
// success into JSON or null. Creating and updating share this helper for the crate they return;
// deleting a crate and taking a track out go through null_or_error. The changing commands emit
// kLibraryUpdatedEvent only once the library call has succeeded, and before they return their
// answer. list_crates only reads, so it emits nothing.
CommandAnswer crate_answer(const CommandContext& ctx, const Result<CrateRecord>& crate) {
  if (!crate) return CommandAnswer::error(crate.error());
  ctx.app.emit(kLibraryUpdatedEvent, "null");
  std::string out;
  serialize_crate_record(*crate, out);
  return CommandAnswer::json(std::move(out));
}

// A success carries no count, so the event also goes out when the crate or track was not there.
CommandAnswer null_or_error(const CommandContext& ctx, const Status& status) {
  if (!status) return CommandAnswer::error(status.error());
  ctx.app.emit(kLibraryUpdatedEvent, "null");
  return CommandAnswer::null();
}

}  // namespace

boost::asio::awaitable<CommandAnswer> list_crates(CommandContext ctx) {
  auto list = [library = ctx.library] {
    Result<std::vector<CrateRecord>> crates = library_list_crates(*library);
    if (!crates) return CommandAnswer::error(crates.error());
    std::string out;
    json::append_list(out, *crates, serialize_crate_record);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(list));
}

CommandAnswer create_user_crate(const CommandContext& ctx, std::string name, std::string color_hex, bool is_smart,
                                std::string smart_rules_json) {
  return crate_answer(ctx, qv::create_user_crate(*ctx.library, name, color_hex, is_smart, smart_rules_json));
}

CommandAnswer update_user_crate(const CommandContext& ctx, int64_t crate_id, std::string name,
                                std::string color_hex, std::string smart_rules_json) {
  return crate_answer(ctx, qv::update_user_crate(*ctx.library, crate_id, name, color_hex, smart_rules_json));
}

CommandAnswer delete_user_crate(const CommandContext& ctx, int64_t crate_id) {
  return null_or_error(ctx, library_delete_crate(*ctx.library, crate_id));
}

CommandAnswer add_tracks_to_crate(const CommandContext& ctx, int64_t crate_id, std::vector<int64_t> track_ids) {
  Result<uint64_t> added = library_add_tracks_to_crate(*ctx.library, crate_id, track_ids);
  if (!added) return CommandAnswer::error(added.error());
  // The count decides whether pages are told: five ids of which two are new emit one event and
  // answer 2, while five ids already in the crate emit nothing and answer 0, which is still a
  // success.
  if (*added > 0) ctx.app.emit(kLibraryUpdatedEvent, "null");
  return CommandAnswer::json(std::to_string(*added));
}

CommandAnswer remove_track_from_crate(const CommandContext& ctx, int64_t crate_id, int64_t track_id) {
  return null_or_error(ctx, library_remove_track_from_crate(*ctx.library, crate_id, track_id));
}

}  // namespace qv::cmd
