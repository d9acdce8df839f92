// The parameter writes of the pages: a deck's, an FX unit's or a global parameter, and the
// master deck; and the one read of them all. Event loop thread; each write is one or four
// relaxed stores into the parameter block.
#pragma once

#include <cstdint>

#include "app/command_context.h"
#include "audio/param_block.h"
#include "platform/command_answer.h"

namespace qv {

// Each answers null. The engine gate has already answered null when there is no engine; a deck
// above 3 or a unit above 1 writes nothing. Values are stored as sent, unclamped: the render
// reads every parameter through its own guards.
CommandAnswer set_deck_param(const CommandContext& ctx, uint64_t deck, DeckParam param, float value);
CommandAnswer set_fx_param(const CommandContext& ctx, uint64_t unit, FxParam param, float value);
CommandAnswer set_global_param(const CommandContext& ctx, GlobalParam param, float value);

// Flags `deck` as the master and clears the other three; a deck above 3 clears all four.
CommandAnswer set_master_deck(const CommandContext& ctx, uint64_t deck);

// Every named parameter as the block holds it now, whoever wrote it (a page, a controller, a
// script, the engine): {"global":{Name:value,…},"decks":[{…}×4],"fx":[{…}×2]}, each object in
// its list's order, a value that is not finite as null. A page shows the program's mixer from
// it. Answered on the event loop after the writes a page sent before it.
CommandAnswer get_params(const CommandContext& ctx);

}  // namespace qv
