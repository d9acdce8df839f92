// Gate tests and the text of a command that failed by throwing (command threads).
#include "app/command_row.h"

#include <stdexcept>

namespace qv::command_detail {

// Tests the gates in the order the row lists them and stops at the first failure, leaving in ctx
// the components taken so far. Component gates dereference ctx.state untested, so they rely on
// prepare having already answered for a null one.
std::optional<CommandAnswer> pass_gates(const std::vector<Gate>& gates, CommandContext& ctx,
                                        std::optional<uint64_t> deck) {
  for (const Gate& g : gates) {
    const char* text = nullptr;
    bool ready = true;
    switch (g.kind) {
      case Gate::Kind::DeckIndex:
        // Deck is set only when the row decoded a U64 argument keyed "deck"; without one the gate
        // passes. 3 passes, 4 is refused, and continue skips the readiness test below.
        if (deck && *deck > 3) return CommandAnswer::error("Invalid deck index");
        continue;
      case Gate::Kind::Engine:
        ctx.engine = ctx.state->audio_rezore.get();
        ready = ctx.engine != nullptr;
        text = "Audio engine is still initializing";
        break;
      case Gate::Kind::Library:
        ctx.library = ctx.state->track_library.get();
        ready = ctx.library != nullptr;
        text = "Track library is still initializing";
        break;
      case Gate::Kind::StemsManager:
        ctx.stems = ctx.state->stems_manager.get();
        ready = ctx.stems != nullptr;
        text = "Stems 2.0 manager is still initializing";
        break;
      case Gate::Kind::Controllers:
        ctx.controllers = ctx.state->controller_manager.get();
        ready = ctx.controllers != nullptr;
        text = "Hardware controller engine is still initializing";
        break;
    }
    // The fixed answer is copied, since the row's gates serve later invocations too.
    if (!ready) return g.otherwise ? *g.otherwise : CommandAnswer::error(text);
  }
  return std::nullopt;
}

// Rethrowing is how the stored exception's type is recovered. The pointer must not be null; both
// callers pass one only after a failure.
std::string exception_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the command failed with an unknown exception";
  }
}

}  // namespace qv::command_detail
