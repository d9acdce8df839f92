// The QuorScript executor. Words are views into the script; texts are built only when the
// caller wants them, so a mapped button allocates nothing unless it sets a new variable.
#include "control/quorscript.h"

#include <algorithm>

#include "audio/command_ring.h"
#include "control/script_text.h"

namespace qv {
namespace {

// Where a run writes its status or error text; null when nobody reads it.
struct Text {
  std::string* out;

  template <class... Parts>
  void set(const Parts&... parts) {
    if (!out) return;
    out->clear();
    (append(parts), ...);
  }
  void append(std::string_view s) { out->append(s); }
  void append(const char* s) { out->append(s); }
  void append(bool b) { out->append(b ? "true" : "false"); }
  void append(uint64_t n) { out->append(std::to_string(n)); }
  void append(double d) { append_plain_number(*out, d); }
  void append(float f) { append_plain_number(*out, f); }
};

// A status naming deck index d as the user counts it.
uint64_t deck_number(size_t deck) { return deck + 1; }

bool toggle(ParamBlock& params, size_t element) {
  const bool on = !switch_on(params.get(element));
  params.set(element, on ? 1.0f : 0.0f);
  return on;
}

RezoreCommand command_for(RezoreCommandKind kind, uint64_t target) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(kind);
  c.target = target;
  return c;
}

// A refused command fails the action: the user must not read that it happened.
bool send(const EngineLink& engine, const RezoreCommand& command, Text& text) {
  Status sent = engine.commands->send(command);
  if (sent) return true;
  text.set(std::string_view(sent.error()));
  return false;
}

// Digits with an optional sign: a deck number, whatever its size.
bool is_whole_number(std::string_view word) {
  if (!word.empty() && (word.front() == '+' || word.front() == '-')) word.remove_prefix(1);
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

// The deck a word selects: "active", or a number from 1 to 4; any other number names no deck
// (a mapping for "deck 99" must not play deck 4). A word that is no number selects deck 1.
std::optional<size_t> deck_from_word(std::string_view word, uint32_t active_deck) {
  if (word == "active") return active_deck;
  if (!is_whole_number(word)) return 0;
  const std::optional<uint64_t> n = parse_script_unsigned(word);
  if (!n || *n == 0 || *n > kDeckCount) return std::nullopt;
  return static_cast<size_t>(*n - 1);
}

std::optional<DeckParam> stem_mute_for(std::string_view word) {
  if (word == "vocal" || word == "vocals") return DeckParam::StemVocalMute;
  if (word == "inst" || word == "instr" || word == "instruments") return DeckParam::StemInstMute;
  if (word == "bass") return DeckParam::StemBassMute;
  if (word == "kick") return DeckParam::StemKickMute;
  if (word == "hihat" || word == "hat") return DeckParam::StemHiHatMute;
  return std::nullopt;
}

double beats_from_word(std::string_view word) { return parse_script_f64(word).value_or(4.0); }

// One deck action; deck is the selected deck index, arg and switch_word the words after the action.
bool run_action(size_t deck, std::string_view action, std::string_view arg,
                std::string_view switch_word, const EngineLink& engine, Text& text) {
  ParamBlock& params = *engine.params;
  const uint64_t shown = deck_number(deck);
  if (action == "play" || action == "pause") {
    const bool play = action == "play";
    params.set_deck(deck, DeckParam::Play, play ? 1.0f : 0.0f);
    text.set("deck ", shown, " play=", play);
  } else if (action == "play_pause") {
    text.set("deck ", shown, " play=", toggle(params, deck_element(deck, DeckParam::Play)));
  } else if (action == "cue") {
    // Play-while-held off: back to the cue point, stopped.
    if (!send(engine, command_for(RezoreCommandKind::CueReturn, deck), text)) return false;
    text.set("deck ", shown, " cue");
  } else if (action == "sync") {
    const bool on = toggle(params, deck_element(deck, DeckParam::SyncEnabled));
    if (on && !send(engine, command_for(RezoreCommandKind::SyncToMaster, deck), text)) return false;
    text.set("deck ", shown, " sync=", on);
  } else if (action == "slip") {
    text.set("deck ", shown, " slip=", toggle(params, deck_element(deck, DeckParam::SlipMode)));
  } else if (action == "key_lock") {
    text.set("deck ", shown, " key_lock=", toggle(params, deck_element(deck, DeckParam::KeyLockEnabled)));
  } else if (action == "modern_eq") {
    text.set("deck ", shown, " modern_eq=", toggle(params, deck_element(deck, DeckParam::EqMode)));
  } else if (action == "pitch_reset") {
    params.set_deck(deck, DeckParam::PitchSlider, 0.0f);
    text.set("deck ", shown, " pitch_reset");
  } else if (action == "loop" || action == "beatjump") {
    const double beats = beats_from_word(arg);
    RezoreCommand c = command_for(action == "loop" ? RezoreCommandKind::AutoLoop : RezoreCommandKind::BeatJump, deck);
    c.payload_a = payload_from_f64(beats);
    if (!send(engine, c, text)) return false;
    text.set("deck ", shown, " ", action, " ", beats);
  } else if (action == "loop_exit") {
    if (!send(engine, command_for(RezoreCommandKind::ExitLoop, deck), text)) return false;
    text.set("deck ", shown, " loop_exit");
  } else if (action == "stem_pad") {
    const std::optional<DeckParam> mute = stem_mute_for(arg);
    if (!mute) {
      text.set("Unknown stem '", arg, "'");
      return false;
    }
    text.set("deck ", shown, " stem ", arg, " muted=", toggle(params, deck_element(deck, *mute)));
  } else if (action == "effect_active") {
    const std::optional<uint64_t> unit_number = parse_script_unsigned(arg);
    const size_t unit = unit_number && *unit_number >= 2 ? 1 : 0;
    const size_t element = fx_element(unit, FxParam::Enabled);
    bool on = false;
    if (switch_word == "on" || switch_word == "1") {
      on = true;
      params.set(element, 1.0f);
    } else if (switch_word == "off" || switch_word == "0") {
      params.set(element, 0.0f);
    } else {
      on = toggle(params, element);
    }
    text.set("fx ", uint64_t{unit + 1}, " active=", on);
  } else if (action == "sandbox") {
    const bool on = !switch_on(params.global(GlobalParam::SandboxModeEnabled));
    RezoreCommand c = command_for(RezoreCommandKind::SandboxMode, 0);
    c.flag_a = on ? 1 : 0;
    if (!send(engine, c, text)) return false;
    text.set("sandbox=", on);
  } else if (action == "sampler") {
    const std::optional<uint64_t> n = parse_script_unsigned(arg);
    const uint64_t pad = n && *n > 0 ? std::min<uint64_t>(*n, 16) - 1 : 0;
    RezoreCommand c = command_for(RezoreCommandKind::TriggerSamplerPad, pad);
    c.value = 1.0f;
    if (!send(engine, c, text)) return false;
    text.set("sampler ", pad + 1, " triggered");
  } else if (action == "crossfader") {
    // Read wide, then limited: "1e40" is far right, not a number a float cannot hold.
    const auto position = static_cast<float>(std::clamp(parse_script_f64(arg).value_or(0.0), -1.0, 1.0));
    params.set_global(GlobalParam::CrossfaderPos, position);
    text.set("crossfader=", position);
  } else {
    text.set("Unknown QuorScript action '", action, "'");
    return false;
  }
  return true;
}

bool run_part(QuorScriptVariables& vars, std::string_view part, const EngineLink& engine, Text& text) {
  ScriptWords words = split_script_words(part);
  if (words.count == 0) {
    text.set();
    return true;
  }
  for (size_t i = 0; i < std::min(words.count, ScriptWords::kMaxWords); ++i) words.words[i] = remove_quotes(words.words[i]);

  const std::string_view first = words.at(0);
  if (first == "set" && words.count >= 3) {
    const std::string_view name = words.at(1);
    const float value = parse_script_f32(words.at(2)).value_or(0.0f);
    if (auto it = vars.variables.find(name); it != vars.variables.end()) {
      it->second = value;
    } else if (vars.variables.size() >= kMaxScriptVariables) {
      text.set("Too many QuorScript variables (at most ", uint64_t{kMaxScriptVariables}, ")");
      return false;
    } else if (name.size() > kMaxScriptVariableName) {
      text.set("QuorScript variable name too long (at most ", uint64_t{kMaxScriptVariableName}, " bytes)");
      return false;
    } else {
      vars.variables.emplace(std::string(name), value);
    }
    text.set(name, "=", value);
    return true;
  }
  if (first == "deck" && words.count >= 3) {
    const std::optional<size_t> deck = deck_from_word(words.at(1), vars.active_deck);
    if (!deck) {
      text.set("Unknown deck '", words.at(1), "' (decks are 1 to 4)");
      return false;
    }
    return run_action(*deck, words.at(2), words.at(3), words.at(4), engine, text);
  }
  return run_action(std::min<size_t>(vars.active_deck, kDeckCount - 1), first, words.at(1), words.at(2), engine,
                    text);
}

// "var NAME" with NAME set to 0.5 or more; every other condition is false.
bool condition_holds(const QuorScriptVariables& vars, std::string_view condition) {
  const ScriptWords words = split_script_words(condition);
  if (words.count < 2 || words.at(0) != "var") return false;
  const auto it = vars.variables.find(remove_quotes(words.at(1)));
  return it != vars.variables.end() && it->second >= 0.5f;
}

bool run_script(QuorScriptVariables& vars, std::string_view script, const EngineLink& engine, Text& text) {
  std::string_view rest = trim_script(script);
  // A conditional only where the text starts with one; the other branch may nest another.
  for (;;) {
    if (rest.empty()) {
      text.set();
      return true;
    }
    const size_t question = rest.find('?');
    if (question == std::string_view::npos) break;
    const size_t colon = rest.find(':', question + 1);
    if (colon == std::string_view::npos) break;
    const bool holds = condition_holds(vars, rest.substr(0, question));
    rest = trim_script(holds ? rest.substr(question + 1, colon - question - 1) : rest.substr(colon + 1));
  }

  // A sequence: every part runs in order until one fails; the last status counts.
  size_t start = 0;
  for (;;) {
    const size_t amp = rest.find('&', start);
    const std::string_view part = rest.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    if (!run_part(vars, part, engine, text)) return false;
    if (amp == std::string_view::npos) return true;
    start = amp + 1;
  }
}

}  // namespace

std::string script_too_long_message() {
  return "QuorScript too long (at most " + std::to_string(kMaxScriptBytes) + " bytes)";
}

Result<std::string> run_quorscript_action(QuorScriptVariables& vars, std::string_view script,
                                          const EngineLink& engine) {
  if (script.size() > kMaxScriptBytes) return make_error(script_too_long_message());
  std::string out;
  Text text{&out};
  if (!run_script(vars, script, engine, text)) return make_error(std::move(out));
  return out;
}

bool run_quorscript_quietly(QuorScriptVariables& vars, std::string_view script, const EngineLink& engine) {
  if (script.size() > kMaxScriptBytes) return false;
  Text text{nullptr};
  return run_script(vars, script, engine, text);
}

}  // namespace qv
