// Writer of MidiMappingRule: its five keys in field order. Runs on the answering thread.
#include "common/records/midi_mapping_rule.h"

namespace qv {

void write_midi_mapping_rule(json::Writer& w, const MidiMappingRule& rule) {
  w.begin_object();
  w.field("channel", rule.channel);
  w.field("status_kind", rule.status_kind);
  w.field("data1", rule.data1);
  w.field("script", rule.script);
  w.field("is_continuous", rule.is_continuous);
  w.end_object();
}

void serialize_midi_mapping_rule(const MidiMappingRule& rule, std::string& out) {
  json::Writer w(out);
  write_midi_mapping_rule(w, rule);
}

}  // namespace qv
