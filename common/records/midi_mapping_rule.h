// MidiMappingRule: one controller binding (which MIDI message fires which action or control),
// and its compact JSON writer. Built by the controllers; written on the answering thread.
#pragma once

#include <cstdint>
#include <string>

#include "common/json.h"

namespace qv {

struct MidiMappingRule {
  uint8_t channel = 0;      // 0 to 15, the low four bits of the status byte
  uint8_t status_kind = 0;  // status byte without the channel: 144 note-on, 176 control change
  uint8_t data1 = 0;        // note or controller number
  std::string script;       // a button rule's action text, or a continuous rule's target name
  bool is_continuous = false;
};

// Appends the rule as one compact JSON object.
void serialize_midi_mapping_rule(const MidiMappingRule& rule, std::string& out);
void write_midi_mapping_rule(json::Writer& writer, const MidiMappingRule& rule);

}  // namespace qv
