// Parameter writes from the pages (event loop thread). Controllers and the render write the
// same elements from their own threads; the last store wins, which is what a knob wants. A
// value is limited to its parameter's range before it is stored: whatever a page sends, the
// engine only ever reads values it can use.
#include "app/commands/param_commands.h"

#include "audio/param_ranges.h"
#include "audio/rezore.h"
#include "common/json.h"

namespace qv {

CommandAnswer set_deck_param(const CommandContext& ctx, uint64_t deck, DeckParam param, float value) {
  if (deck < kDeckCount) ctx.engine->params->set_deck(deck, param, deck_param_range(param).clamp(value));
  return CommandAnswer::null();
}

CommandAnswer set_fx_param(const CommandContext& ctx, uint64_t unit, FxParam param, float value) {
  if (unit < kFxUnitCount) ctx.engine->params->set_fx(unit, param, fx_param_range(param).clamp(value));
  return CommandAnswer::null();
}

CommandAnswer set_global_param(const CommandContext& ctx, GlobalParam param, float value) {
  // The render reports whether it records; toggle_recording is the only way to change that.
  if (param == GlobalParam::RecordingActive) {
    return CommandAnswer::error("RecordingActive is set by the audio engine: use toggle_recording");
  }
  ctx.engine->params->set_global(param, global_param_range(param).clamp(value));
  return CommandAnswer::null();
}

CommandAnswer set_master_deck(const CommandContext& ctx, uint64_t deck) {
  ParamBlock& params = *ctx.engine->params;
  for (size_t d = 0; d < kDeckCount; ++d) params.set_deck(d, DeckParam::MasterDeckFlag, d == deck ? 1.0f : 0.0f);
  return CommandAnswer::null();
}

namespace {

// {Name:value,…} over one list, each value read from the element `element_of` gives its index.
template <class ElementOf>
void write_params(json::Writer& writer, const ParamBlock& params, std::span<const ParamName> names,
                  ElementOf element_of) {
  writer.begin_object();
  for (const ParamName& name : names) writer.field(name.name, params.get(element_of(name.index)));
  writer.end_object();
}

// [{…},…]: one object for each of `count` decks or FX units.
template <class Param>
void write_param_lists(json::Writer& writer, const ParamBlock& params, size_t count, std::span<const ParamName> names,
                       size_t (*element)(size_t, Param)) {
  writer.begin_array();
  for (size_t i = 0; i < count; ++i) {
    write_params(writer, params, names, [&](uint16_t index) { return element(i, static_cast<Param>(index)); });
  }
  writer.end_array();
}

}  // namespace

CommandAnswer get_params(const CommandContext& ctx) {
  const ParamBlock& params = *ctx.engine->params;
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  writer.key("global");
  write_params(writer, params, global_param_names(), [](uint16_t index) { return static_cast<size_t>(index); });
  writer.key("decks");
  write_param_lists<DeckParam>(writer, params, kDeckCount, deck_param_names(), deck_element);
  writer.key("fx");
  write_param_lists<FxParam>(writer, params, kFxUnitCount, fx_param_names(), fx_element);
  writer.end_object();
  return CommandAnswer::json(std::move(out));
}

}  // namespace qv
