// Sending one engine command on behalf of a page command: the answer is null, or the ring's
// error text. Event loop thread (and whichever thread runs a command body).
#pragma once

#include "audio/rezore.h"
#include "platform/command_answer.h"

namespace qv {

inline constexpr const char* kEngineInitializingError = "Audio engine is still initializing";

inline CommandAnswer answer_status(const Status& status) {
  return status ? CommandAnswer::null() : CommandAnswer::error(status.error());
}

inline CommandAnswer send_to_engine(AudioRezore& engine, const RezoreCommand& command) {
  return answer_status(rezore_send_command(engine, command));
}

// A command record with its kind and deck; the caller fills what its kind reads.
inline RezoreCommand deck_command(RezoreCommandKind kind, uint64_t deck) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(kind);
  c.target = deck;
  return c;
}

}  // namespace qv
