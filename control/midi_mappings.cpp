// Mapping rules, MIDI learn and the mapping file. Event loop (bind, save, read) and start-up
// thread (load); the rule mutex is shared with the MIDI callbacks, the learn mutex too, and
// the two are never held together.
#include "control/midi_mappings.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/json.h"
#include "common/json_record.h"
#include "control/quorscript.h"
#include "control/script_text.h"

namespace qv {
namespace {

constexpr json::Field<MidiMappingRule> kRuleFields[] = {
    json::field<&MidiMappingRule::channel>("channel"),
    json::field<&MidiMappingRule::status_kind>("status_kind"),
    json::field<&MidiMappingRule::data1>("data1"),
    json::field<&MidiMappingRule::script>("script"),
    json::field<&MidiMappingRule::is_continuous>("is_continuous"),
};
constexpr json::RecordLayout<MidiMappingRule> kRuleLayout{"MidiMappingRule", kRuleFields, 5};

// A mapping file is a few kilobytes; anything near this is not one.
constexpr uint64_t kMaxMappingFileBytes = 4 * kMiB;
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

Result<std::vector<MidiMappingRule>> read_midi_mappings_file(const std::filesystem::path& file) {
  Result<std::string> text = read_file_bounded(file, kMaxMappingFileBytes, FileOwner::ThisUser);
  if (!text) return std::move(text).take_error();
  if (!json::is_valid_utf8(*text)) return make_error("File is not valid UTF-8 text");
  // Editors on some systems start a UTF-8 file with a byte-order mark; it is no part of the rules.
  std::string_view rules = *text;
  if (rules.starts_with(kUtf8ByteOrderMark)) rules.remove_prefix(kUtf8ByteOrderMark.size());
  return parse_midi_mappings(rules);
}

// "<file>.<local time>.bad", with " 2", " 3", ... before ".bad" when a refused file of that
// second is kept already.
std::filesystem::path aside_name(const std::filesystem::path& file, const std::tm& when, int n) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
  std::filesystem::path aside = file;
  aside += std::string(".") + stamp + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".bad";
  return aside;
}

// Moves the refused file to a name of its own that no earlier refused file holds: every one the
// user ever had stays.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm when{};
  ::localtime_r(&now, &when);
  for (int n = 1; n < 1000; ++n) {
    const std::filesystem::path aside = aside_name(file, when, n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return make_error(std::strerror(errno));
    // A file system without the no-replace rename: look first, then rename.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
    std::filesystem::rename(file, aside, ec);
    if (ec) return make_error(ec.message());
    return aside;
  }
  return make_error("no free name beside it");
}

}  // namespace

std::vector<MidiMappingRule> default_midi_mapping() {
  return {
      {0, 0x90, 11, "deck 1 play_pause", false}, {1, 0x90, 11, "deck 2 play_pause", false},
      {0, 0x90, 12, "deck 1 cue", false},        {1, 0x90, 12, "deck 2 cue", false},
      {6, 0xB0, 31, "crossfader", true},         {0, 0xB0, 19, "deck 1 fader", true},
      {1, 0xB0, 19, "deck 2 fader", true},
  };
}

std::optional<MidiKey> read_last_learned_midi(LastMidiMessage& last) {
  std::lock_guard lock(last.mutex);
  return last.key;
}

Result<MidiMappingRule> bind_learned_midi_rule(MappingRules& rules, LastMidiMessage& last, std::string_view script,
                                               bool is_continuous, const std::optional<std::filesystem::path>& file) {
  const std::optional<MidiKey> key = read_last_learned_midi(last);
  if (!key) return make_error(std::string(kNoMidiLearnedError));
  const std::string_view trimmed = trim_script(script);
  if (trimmed.size() > kMaxScriptBytes) return make_error(script_too_long_message());
  MidiMappingRule rule{key->channel, key->status_kind, key->data1, std::string(trimmed), is_continuous};
  std::lock_guard bind(rules.bind_mutex);
  std::vector<MidiMappingRule> list;
  {
    std::lock_guard lock(rules.mutex);
    list = rules.list;
  }
  std::erase_if(list, [&](const MidiMappingRule& r) { return MidiKey{r.channel, r.status_kind, r.data1} == *key; });
  list.push_back(rule);
  // The controller behaves as the file says: a binding that could not be saved is not used
  // either, so the DJ is never surprised by a mapping that is gone at the next start.
  if (file) {
    if (Status saved = save_midi_mapping_list(list, *file); !saved) {
      return make_error("The MIDI mapping could not be saved: " + saved.error());
    }
  }
  std::lock_guard lock(rules.mutex);
  rules.list = std::move(list);
  return rule;
}

std::string midi_mappings_text(const std::vector<MidiMappingRule>& rules) {
  std::string out;
  json::Writer writer(out, /*pretty=*/true);
  writer.begin_array();
  for (const MidiMappingRule& rule : rules) write_midi_mapping_rule(writer, rule);
  writer.end_array();
  return out;
}

Result<std::vector<MidiMappingRule>> parse_midi_mappings(std::string_view text) {
  // Records read from a file refuse a key given twice, so the parser keeps every occurrence.
  Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
  if (!parsed) return std::move(parsed).take_error();
  if (!parsed->is_array()) {
    return json::refuse(json::Source::Text, json::invalid_type(*parsed, "a sequence"), parsed->position());
  }
  std::vector<MidiMappingRule> rules;
  rules.reserve(parsed->items().size());
  for (const json::Value& item : parsed->items()) {
    Result<MidiMappingRule> rule = json::read_record(json::Source::Text, item, kRuleLayout);
    if (!rule) return std::move(rule).take_error();
    rules.push_back(std::move(*rule));
  }
  return rules;
}

Status save_midi_mapping_list(const std::vector<MidiMappingRule>& list, const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return make_error(ec.message());
  }
  return write_file_atomic(file, std::string_view(midi_mappings_text(list)));
}

Status save_midi_mappings(MappingRules& rules, const std::filesystem::path& file) {
  std::vector<MidiMappingRule> list;
  {
    std::lock_guard lock(rules.mutex);
    list = rules.list;
  }
  return save_midi_mapping_list(list, file);
}

std::optional<std::string> load_midi_mappings(MappingRules& rules, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return std::nullopt;
  Result<std::vector<MidiMappingRule>> read = read_midi_mappings_file(file);
  if (read) {
    if (!read->empty()) {
      std::lock_guard lock(rules.mutex);
      rules.list = std::move(*read);
    }
    return std::nullopt;
  }
  // The next bind saves the whole list over this path: the user's file goes aside first, where
  // it can be mended, instead of being replaced by the defaults.
  Result<std::filesystem::path> aside = move_aside(file);
  std::string refusal = "The MIDI mapping file " + file.string() + " was refused (" + read.error() + ")";
  refusal += aside ? "; it is kept as " + aside->string() : "; it could not be moved aside: " + aside.error();
  std::fprintf(stderr, "[Quorvane] %s. The default mapping is in use.\n", refusal.c_str());
  return refusal;
}

}  // namespace qv
