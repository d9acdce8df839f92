// Mapping rules and MIDI learn: the shared rule list, the record of the last message seen, the
// default mapping, binding a learned message, and the mapping file midi_mappings.json.
// The event loop binds and reads; the MIDI callback threads match rules and record messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/records/midi_mapping_rule.h"
#include "common/result.h"

namespace qv {

inline constexpr std::string_view kMidiMappingsFileName = "midi_mappings.json";
inline constexpr std::string_view kNoMidiLearnedError =
    "No MIDI control movement detected yet \xE2\x80\x94 move a knob, fader, or pad first.";

// What a rule matches: channel (low nibble of the status byte), status kind (the status byte
// with that nibble cleared) and the first data byte.
struct MidiKey {
  uint8_t channel = 0;
  uint8_t status_kind = 0;
  uint8_t data1 = 0;
  bool operator==(const MidiKey&) const = default;
};

// The rule list, in order; a callback holds the mutex for the whole of one message. Binds hold
// `bind_mutex` from their copy of the list to its install, so two binds never lose one another.
struct MappingRules {
  std::mutex mutex;
  std::vector<MidiMappingRule> list;
  std::mutex bind_mutex;
};

// The learn record: empty until the first message of three bytes or more, never emptied.
struct LastMidiMessage {
  std::mutex mutex;
  std::optional<MidiKey> key;
};

std::vector<MidiMappingRule> default_midi_mapping();

// A copy taken under the record's mutex.
std::optional<MidiKey> read_last_learned_midi(LastMidiMessage& last);

// Replaces every rule of the last message's key by one rule with the trimmed script, appended
// at the end, and saves the list to `file` when one is given. The new list is used only once it
// is saved: a failed save answers "The MIDI mapping could not be saved: {}" and the rules in
// use stay those of the file.
Result<MidiMappingRule> bind_learned_midi_rule(MappingRules& rules, LastMidiMessage& last, std::string_view script,
                                               bool is_continuous, const std::optional<std::filesystem::path>& file);

// The file's text: a pretty JSON array of rule objects, no line break after the last bracket.
std::string midi_mappings_text(const std::vector<MidiMappingRule>& rules);
// Each element an object (all five keys, any order, unknown keys skipped, no key twice) or an
// array of the five values; one bad element refuses the whole text.
Result<std::vector<MidiMappingRule>> parse_midi_mappings(std::string_view text);

// Creates the folder when missing and replaces the file through a temporary file and a rename.
Status save_midi_mapping_list(const std::vector<MidiMappingRule>& list, const std::filesystem::path& file);
Status save_midi_mappings(MappingRules& rules, const std::filesystem::path& file);
// Replaces the list by the file's rules (a leading UTF-8 byte-order mark is allowed); a
// missing, unreadable, invalid or empty file leaves the list as it is. A file that exists but
// is refused (unreadable or invalid) is renamed to "<file>.<local time>.bad", a name no earlier
// refused file holds, so that neither a later save nor a later refusal replaces it, and the
// refusal is logged; it is also answered (nothing for a missing file, a loaded one or an empty
// list).
std::optional<std::string> load_midi_mappings(MappingRules& rules, const std::filesystem::path& file);

}  // namespace qv
