// The display settings file: read under its checks, written whole.
#include "app/display_settings.h"

#include <cstdio>

#include "common/atomic_file.h"
#include "common/bounded_file_read.h"
#include "common/json.h"

namespace qv {
namespace {

// Stores the page's settings as one JSON object of texts. Names and values pass the same checks on
// the way in and on the way back, so a file written by keep stays within the limits read_checked
// enforces. keep reads the file anew, edits the map, checks the totals and replaces the file, all
// under the mutex that read also takes, so two calls on one object cannot lose each other's
// change.
constexpr std::string_view kKeyPrefix = "quorvane.";

// The limit counts bytes, not characters, so accented text reaches it sooner.
std::optional<std::string> value_problem(std::string_view value) {
  if (value.size() > kMaxDisplaySettingValueBytes) {
    return "a display setting's text is at most " + std::to_string(kMaxDisplaySettingValueBytes) + " bytes";
  }
  if (!json::is_valid_utf8(value)) return std::string("a display setting's text must be valid UTF-8");
  return std::nullopt;
}

// The map is sorted by name, so equal settings give equal text whatever order they were kept in.
std::string settings_text(const DisplaySettings& settings) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object();
  for (const auto& [key, value] : settings) {
    writer.key(key);
    writer.string(value);
  }
  writer.end_object();
  return out;
}

}  // namespace

std::optional<std::string> display_setting_key_problem(std::string_view key) {
  // The bare prefix is refused, since a name must follow it. The prefix takes 9 of the 64 bytes,
  // which leaves 55.
  const bool named = key.starts_with(kKeyPrefix) && key.size() > kKeyPrefix.size() &&
                     key.size() <= kMaxDisplaySettingKeyBytes &&
                     key.substr(kKeyPrefix.size()).find_first_not_of(
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") == std::string_view::npos;
  if (named) return std::nullopt;
  return "a display setting's name is \"quorvane.\" and up to " +
         std::to_string(kMaxDisplaySettingKeyBytes - kKeyPrefix.size()) + " letters, digits, dots, hyphens or underscores";
}

// Takes no lock: read and keep already hold mutex_, which is not recursive. The first failed check
// rejects the whole file, not just one setting.
Result<DisplaySettings> DisplaySettingsFile::read_checked() const {
  Result<std::string> text = read_file_bounded(file_, kMaxDisplaySettingsFileBytes, FileOwner::ThisUser);
  if (!text) return std::move(text).take_error();
  if (!json::is_valid_utf8(*text)) return make_error("not UTF-8 text");
  // Duplicates are kept so that the emplace below meets the second one and can refuse it.
  Result<json::Value> parsed = json::parse(*text, json::ParseOptions{.keep_duplicate_keys = true});
  if (!parsed) return std::move(parsed).take_error();
  if (!parsed->is_object()) return make_error("not a JSON object");
  if (parsed->members().size() > kMaxDisplaySettings) {
    return make_error("more than " + std::to_string(kMaxDisplaySettings) + " settings");
  }
  DisplaySettings settings;
  for (const json::Member& member : parsed->members()) {
    if (std::optional<std::string> problem = display_setting_key_problem(member.key)) return make_error(*problem);
    if (!member.value.is_string()) return make_error("the setting " + member.key + " is not a text");
    if (std::optional<std::string> problem = value_problem(member.value.as_string())) return make_error(*problem);
    if (!settings.emplace(member.key, member.value.as_string()).second) {
      return make_error("the setting " + member.key + " is given twice");
    }
  }
  return settings;
}

DisplaySettings DisplaySettingsFile::read() const {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link goes on to the checks instead of
  // passing for an absent file.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file_, ec))) return {};
  Result<DisplaySettings> settings = read_checked();
  if (!settings) {
    std::fprintf(stderr, "[Quorvane] The display settings in %s are not used: %s\n", file_.c_str(),
                 settings.error().c_str());
    return {};
  }
  return std::move(settings).value();
}

Status DisplaySettingsFile::keep(std::string_view key, const std::optional<std::string>& value) {
  if (std::optional<std::string> problem = display_setting_key_problem(key)) return make_error(*problem);
  if (value) {
    if (std::optional<std::string> problem = value_problem(*value)) return make_error(*problem);
  }
  std::lock_guard lock(mutex_);
  // A file that fails its checks is replaced by one that holds this setting alone.
  Result<DisplaySettings> kept = read_checked();
  DisplaySettings settings = kept ? std::move(kept).value() : DisplaySettings{};
  if (value) {
    settings[std::string(key)] = *value;
  } else {
    settings.erase(std::string(key));
  }
  // Counted after the edit: with 64 kept, a new value for an existing name passes and a 65th name
  // is refused, leaving the file untouched.
  if (settings.size() > kMaxDisplaySettings) {
    return make_error("the program keeps at most " + std::to_string(kMaxDisplaySettings) + " display settings");
  }
  const std::string text = settings_text(settings);
  // Values within their own cap can pass this one together: eight of 8 KiB fill 64 KiB before
  // names and quotes. Written anyway, the file would fail its next read and lose every setting.
  if (text.size() > kMaxDisplaySettingsFileBytes) {
    return make_error("the display settings would pass their " + size_cap_text(kMaxDisplaySettingsFileBytes) + " cap");
  }
  return write_file_atomic(file_, text, FileAccess::OwnerOnly);
}

}  // namespace qv
