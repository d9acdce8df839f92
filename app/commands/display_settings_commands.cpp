// The display settings commands: the file does the work, these write its answer.
#include "app/commands/display_settings_commands.h"

#include "app/display_settings.h"
#include "common/json.h"

namespace qv::cmd {
namespace {

// Carries the page's display settings between the commands and the settings object in the
// application state, which may be absent. The rows of both commands have no gates, so each command
// tests that object itself before using it and answers this shared text when it is missing. Both
// then make a single call, read() or keep(), and turn its outcome into the answer.
constexpr const char* kNoDataFolder = "The display settings have no data folder in this program";

}  // namespace

// Writes each value as a JSON string, even one that looks like a number or a flag: a key zoom with
// the text 1.5 gives {"zoom":"1.5"}, and the page converts it back.
CommandAnswer get_display_settings(const CommandContext& ctx) {
  if (!ctx.state->display_settings) return CommandAnswer::error(kNoDataFolder);
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  // read() is called once and the loop walks that one result, so the answer comes from a single
  // read. With no entries the loop adds nothing and the object closes as {}.
  for (const auto& [key, value] : ctx.state->display_settings->read()) {
    writer.key(key);
    writer.string(value);
  }
  writer.end_object();
  return CommandAnswer::json(std::move(out));
}

// The optional is passed on as it came, so an empty text and null stay different requests: the
// first is a value to keep, the second asks to forget the key.
CommandAnswer keep_display_setting(const CommandContext& ctx, std::string key, std::optional<std::string> value) {
  if (!ctx.state->display_settings) return CommandAnswer::error(kNoDataFolder);
  Status kept = ctx.state->display_settings->keep(key, value);
  // Success carries no data, so the page gets null and has to read the settings again if it wants
  // to see the whole set.
  return kept ? CommandAnswer::null() : CommandAnswer::error(kept.error());
}

}  // namespace qv::cmd
