// Dispatch of one MIDI message on its connection's callback thread. Takes the learn mutex,
// releases it, then holds the rule mutex for the whole dispatch (the engine's command mutex
// may be taken inside it). Parameter writes are plain relaxed stores the render reads freely.
#include "control/midi_dispatch.h"

#include <algorithm>
#include <cmath>

#include "control/script_text.h"

namespace qv {
namespace {

// Turns a three-byte MIDI message into parameter writes or script runs. The callback records the
// message key, then walks the shared rules; a continuous rule has its script resolved to an engine
// parameter and a scale, and soft takeover decides whether the value may be written. Takeover
// works in control units from 0 to 1, so the parameter is converted with to_control before the
// comparison and the accepted value goes back through from_control. Other rules run as scripts.
struct NamedTarget {
  std::string_view word;
  DeckParam param;
  ContinuousTarget::Scale scale;
};

constexpr NamedTarget kDeckTargets[] = {
    {"trim", DeckParam::TrimGainNorm, ContinuousTarget::Scale::Unit},
    {"fader", DeckParam::ChannelFader, ContinuousTarget::Scale::Unit},
    {"eq_high", DeckParam::EqHigh, ContinuousTarget::Scale::Unit},
    {"eq_mid", DeckParam::EqMid, ContinuousTarget::Scale::Unit},
    {"eq_low", DeckParam::EqLow, ContinuousTarget::Scale::Unit},
    {"pitch", DeckParam::PitchSlider, ContinuousTarget::Scale::Bipolar},
    {"filter", DeckParam::ColorFilter, ContinuousTarget::Scale::Bipolar},
    {"stem_vocal", DeckParam::StemVocalGain, ContinuousTarget::Scale::Stem},
    {"stem_inst", DeckParam::StemInstGain, ContinuousTarget::Scale::Stem},
    {"stem_bass", DeckParam::StemBassGain, ContinuousTarget::Scale::Stem},
};

// Inserts or overwrites without allocating once the key is known.
template <class V>
void store(ScriptTextMap<V>& map, std::string_view key, V value) {
  if (auto it = map.find(key); it != map.end()) {
    it->second = value;
  } else {
    map.emplace(std::string(key), value);
  }
}

}  // namespace

// The inverse of from_control, so a change to one scale must be made in both. A bipolar parameter
// at 0 maps to 0.5, and a stem gain of 1.5 maps to 1.
float ContinuousTarget::to_control(float parameter) const {
  switch (scale) {
    case Scale::Unit: return parameter;
    case Scale::Bipolar: return (parameter + 1.0f) * 0.5f;
    case Scale::Stem: return parameter / 1.5f;
    case Scale::Master: return parameter / 1.25f;
  }
  return parameter;
}

// Full travel (1.0) gives 1.5 on the stem scale and 1.25 on the master scale. A bipolar control
// has no exact centre in 7 bits: 64 / 127 is about 0.504, which gives about 0.008.
float ContinuousTarget::from_control(float x) const {
  switch (scale) {
    case Scale::Unit: return x;
    case Scale::Bipolar: return 2.0f * x - 1.0f;
    case Scale::Stem: return x * 1.5f;
    case Scale::Master: return x * 1.25f;
  }
  return x;
}

std::optional<ContinuousTarget> continuous_target(std::string_view script) {
  const std::string_view text = trim_script(script);
  if (text == "master_volume") return ContinuousTarget{global_element(GlobalParam::MasterVolume), ContinuousTarget::Scale::Master};
  if (text == "headphone_mix") return ContinuousTarget{global_element(GlobalParam::HeadphoneMix), ContinuousTarget::Scale::Unit};
  if (text == "crossfader") return ContinuousTarget{global_element(GlobalParam::CrossfaderPos), ContinuousTarget::Scale::Bipolar};

  const ScriptWords words = split_script_words(text);
  if (words.count != 3 || words.at(0) != "deck") return std::nullopt;
  const std::optional<uint64_t> deck = parse_script_unsigned(words.at(1));
  // Decks count from 1 in scripts and from 0 in the parameter block. Zero has to be refused here,
  // because the unsigned subtraction below would wrap.
  if (!deck || *deck < 1 || *deck > kDeckCount) return std::nullopt;
  for (const NamedTarget& t : kDeckTargets) {
    if (t.word == words.at(2)) return ContinuousTarget{deck_element(*deck - 1, t.param), t.scale};
  }
  return std::nullopt;
}

// Keeps a control from making the parameter jump when the two start far apart. With the parameter
// at 0.5, a first value of 0.9 is held back and the key waits; 0.7 is still held back; 0.4 passes
// 0.5 on the way from 0.7, so it is applied and the wait ends.
TakeoverAnswer midi_soft_takeover(SoftTakeover& memory, std::string_view key, float incoming, float current) {
  const float x = std::clamp(incoming, 0.0f, 1.0f);
  const float b = std::clamp(current, 0.0f, 1.0f);
  const float distance = std::fabs(x - b);

  const auto awaiting = memory.awaiting_pickup.find(key);
  if (awaiting != memory.awaiting_pickup.end() && awaiting->second) {
    const auto last = memory.last_hardware_value.find(key);
    // The previous position must be read before the store below overwrites it; the crossing test
    // depends on it.
    const float previous = last != memory.last_hardware_value.end() ? last->second : x;
    store(memory.last_hardware_value, key, x);
    // Picked up when the control reached or crossed the parameter on its way from `previous`.
    const bool crossed = (x >= b && b >= previous) || (x <= b && b <= previous);
    // The crossing test catches fast moves that skip the narrow window: from 0.3 to 0.7 around 0.5
    // the distance is 0.2, yet the control went past.
    if (crossed || distance <= 0.025f) {
      awaiting->second = false;
      return {true, x};
    }
    return {false, 0.0f};
  }
  // Only the first value seen for a key can start a wait, since each path stores a last value and
  // nothing here removes it. A later jump is applied directly.
  if (distance > 0.12f && !memory.last_hardware_value.contains(key)) {
    store(memory.awaiting_pickup, key, true);
    store(memory.last_hardware_value, key, x);
    return {false, 0.0f};
  }
  store(memory.last_hardware_value, key, x);
  return {true, x};
}

void midi_input_callback(MidiCallbackState& state, std::span<const uint8_t> message) {
  // Shorter messages, such as a two-byte program change, are dropped before they can touch the
  // learn record.
  if (message.size() < 3) return;
  const uint8_t status = message[0];
  // Status 0xB3 splits into channel 3 and kind 0xB0.
  const MidiKey key{static_cast<uint8_t>(status & 0x0F), static_cast<uint8_t>(status & 0xF0), message[1]};
  const uint8_t value = message[2];
  {
    std::lock_guard lock(state.last_message->mutex);
    state.last_message->key = key;
  }

  std::lock_guard lock(state.rules->mutex);
  ParamBlock& params = *state.engine.params;
  // The loop does not stop at a match, so one control can drive several rules, in list order.
  for (const MidiMappingRule& rule : state.rules->list) {
    if (rule.channel != key.channel || rule.status_kind != key.status_kind || rule.data1 != key.data1) continue;
    if (rule.is_continuous) {
      const std::optional<ContinuousTarget> target = continuous_target(rule.script);
      if (!target) continue;
      const float x = static_cast<float>(value) / 127.0f;
      // The memory is keyed by script text, so two rules on this connection with the same script
      // share one pickup state.
      const TakeoverAnswer answer =
          midi_soft_takeover(state.takeover, rule.script, x, target->to_control(params.get(target->element)));
      if (answer.apply) params.set(target->element, target->from_control(answer.value));
    } else if (value > 0) {
      // A button's status and errors have no reader here.
      (void)run_quorscript_quietly(state.variables, rule.script, state.engine);
    }
  }
}

}  // namespace qv
