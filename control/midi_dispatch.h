// What one MIDI input connection does with each message: record it for MIDI learn, then offer
// it to every mapping rule: continuous rules write one parameter through soft takeover, button
// rules run their script. Runs on the MIDI system's callback thread of that connection only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "control/engine_link.h"
#include "control/midi_mappings.h"
#include "control/quorscript.h"

namespace qv {

// The parameter a continuous rule drives, and how its 0..1 control value maps onto it.
struct ContinuousTarget {
  enum class Scale : uint8_t {
    Unit,     // x
    Bipolar,  // 2x - 1
    Stem,     // 1.5x
    Master,   // 1.25x
  };
  size_t element = 0;
  Scale scale = Scale::Unit;

  // The parameter's value in control units (what soft takeover compares against).
  float to_control(float parameter) const;
  float from_control(float x) const;
};

// The target named by a rule's script (trimmed, case-sensitive), or nothing.
std::optional<ContinuousTarget> continuous_target(std::string_view script);

// Soft-takeover memory of one connection, keyed by a rule's script text.
struct SoftTakeover {
  ScriptTextMap<float> last_hardware_value;
  ScriptTextMap<bool> awaiting_pickup;
};

struct TakeoverAnswer {
  bool apply = false;
  float value = 0.0f;  // 0 to 1, meaningful when applied
};

// Holds a control back only when its first movement on this connection lands more than 0.12
// from the parameter, until it reaches or crosses the parameter's value.
TakeoverAnswer midi_soft_takeover(SoftTakeover& memory, std::string_view key, float incoming, float current);

// One open connection's state; it lives exactly as long as the connection.
struct MidiCallbackState {
  std::shared_ptr<MappingRules> rules;
  std::shared_ptr<LastMidiMessage> last_message;
  EngineLink engine;
  SoftTakeover takeover;
  QuorScriptVariables variables;
};

// Handles one complete message (the timestamp is not needed). Shorter than three bytes: ignored.
void midi_input_callback(MidiCallbackState& state, std::span<const uint8_t> message);

}  // namespace qv
