// The controller commands (event loop). The gates have filled the context's components; the
// rule list is copied under its mutex, which a MIDI dispatch in progress holds meanwhile.
#include "app/commands/controller_commands.h"

#include "common/json.h"
#include "control/controller_manager.h"
#include "library/track_library.h"

namespace qv::cmd {

// Answers the page commands for controllers, MIDI mapping rules and the script console by turning
// each result into JSON text, or into an error answer when the work fails. The handlers use the
// controllers, library and engine of the context without testing them, so each relies on the gates
// of its row in the command table. get_midi_mappings and get_last_learned_midi read the same rule
// list and last message that bind_last_learned_midi hands on for a new rule. That bind runs on the
// pool, so the rule list is shared between threads and must be read under its mutex.
CommandAnswer list_hardware_controllers(const CommandContext& ctx) {
  std::string out;
  append_controller_list(out, ctx.controllers->enumerate_hardware_controllers());
  return CommandAnswer::json(std::move(out));
}

// Passes the engine on as a link, so that the reopened inputs have somewhere to send their
// actions; this is why the row gates on the engine as well as the controllers.
CommandAnswer refresh_midi_ports(const CommandContext& ctx) {
  // The count is answered as a bare JSON number: 2 becomes the text 2, the same form as the 0 that
  // the row's gates answer when a component is missing.
  return CommandAnswer::json(std::to_string(ctx.controllers->reconnect_midi_inputs(engine_link(ctx.engine))));
}

// Takes a snapshot, so the answer shows the rules as they were at the moment of the copy; a bind
// that finishes later appears only in the next answer.
CommandAnswer get_midi_mappings(const CommandContext& ctx) {
  std::vector<MidiMappingRule> rules;
  {
    // The inner block releases the mutex before any JSON is built, so a MIDI dispatch waits at
    // most for the vector copy and not for the text work.
    std::lock_guard lock(ctx.controllers->rules->mutex);
    rules = ctx.controllers->rules->list;
  }
  std::string out;
  json::append_list(out, rules, serialize_midi_mapping_rule);
  return CommandAnswer::json(std::move(out));
}

// Null stands for two cases the page can't tell apart: no message learned yet, and, through the
// row's gate, no controllers at all.
CommandAnswer get_last_learned_midi(const CommandContext& ctx) {
  const std::optional<MidiKey> key = read_last_learned_midi(*ctx.controllers->last_message);
  if (!key) return CommandAnswer::null();
  // The array is positional, so pages depend on this order: channel 1, status_kind 2 and data1 64
  // give [1,2,64]. std::to_string writes digits for byte-sized integers too, where appending them
  // directly would add raw characters.
  return CommandAnswer::json("[" + std::to_string(key->channel) + "," + std::to_string(key->status_kind) + "," +
                             std::to_string(key->data1) + "]");
}

// Makes a mapping rule from the last learned message and the given script, and answers the rule
// itself so that the page can show it without asking for the whole list.
CommandAnswer bind_last_learned_midi(const CommandContext& ctx, std::string script, bool is_continuous) {
  // The library serves only to name the data folder that holds the mapping file, which is why the
  // row needs the library gate although no track is touched.
  Result<MidiMappingRule> rule =
      bind_learned_midi_rule(*ctx.controllers->rules, *ctx.controllers->last_message, script, is_continuous,
                             ctx.library->data_dir() / kMidiMappingsFileName);
  if (!rule) return CommandAnswer::error(rule.error());
  std::string out;
  serialize_midi_mapping_rule(*rule, out);
  return CommandAnswer::json(std::move(out));
}

// Runs one console script and answers its status text as a JSON string, or the script's own error
// text.
CommandAnswer run_quorscript(const CommandContext& ctx, std::string script) {
  // The lambda is called on the spot so that the lock covers exactly the run: variables can't
  // change under the script through another holder of this mutex, and the lock is gone before the
  // answer is built. The script must not lead back to code that takes this mutex, since a
  // std::mutex can't be locked twice by one thread.
  Result<std::string> status = [&] {
    std::lock_guard lock(ctx.state->console_variables.mutex);
    return run_quorscript_action(ctx.state->console_variables.variables, script, engine_link(ctx.engine));
  }();
  if (!status) return CommandAnswer::error(status.error());
  std::string out;
  // The status is free text, so quotes and backslashes in it have to be escaped or the answer
  // would not be valid JSON.
  json::append_escaped(out, *status);
  return CommandAnswer::json(std::move(out));
}

}  // namespace qv::cmd
