// QuorScript: the one-line action language of mapped buttons and of the console. A script is a
// conditional on a variable or a sequence of actions joined by "&"; each action stores into the
// parameter block or sends an engine command. Runs on the event loop (console) and on the MIDI
// callback threads (each connection with its own variables).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "common/result.h"
#include "control/engine_link.h"

namespace qv {

// Hashes owned and borrowed texts alike, so lookups by a view allocate nothing.
struct ScriptTextHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class V>
using ScriptTextMap = std::unordered_map<std::string, V, ScriptTextHash, std::equal_to<>>;

// Each variable set stays for as long as its owner lives (the console's for the whole run), so
// their number and their names' length are bounded; a `set` beyond either is refused.
inline constexpr size_t kMaxScriptVariables = 1024;
inline constexpr size_t kMaxScriptVariableName = 256;

// A script is one line typed at the console or bound to a button; one far longer would hold the
// thread that runs it (the event loop, a MIDI callback) for its thousands of actions.
inline constexpr size_t kMaxScriptBytes = 4096;
// "QuorScript too long (at most 4096 bytes)"
std::string script_too_long_message();

struct QuorScriptVariables {
  ScriptTextMap<float> variables;
  // The deck of actions written without a deck and of the deck word "active" (0 to 3).
  uint32_t active_deck = 0;
};

// The console's variables and the mutex that serialises console runs.
struct ConsoleVariables {
  std::mutex mutex;
  QuorScriptVariables variables;
};

// Runs a script and answers the status of its last action, or the error that stopped it; a
// script longer than kMaxScriptBytes runs nothing.
Result<std::string> run_quorscript_action(QuorScriptVariables& vars, std::string_view script,
                                          const EngineLink& engine);

// The same run without building any status or error text (a mapped button drops them, and the
// MIDI thread should not allocate for them). Answers whether the run succeeded.
bool run_quorscript_quietly(QuorScriptVariables& vars, std::string_view script, const EngineLink& engine);

}  // namespace qv
