// The page's display settings (its "quorvane." keys: layout, list font size, columns, the music
// base folder, ...), kept in one small file in the data folder. The page's origin is new at every
// run, so its local storage starts empty: the page reads these back from the program and puts
// them there before it reads them. The program keeps texts under names within caps and does not
// interpret them; the page checks each value as it reads it. Commands on the blocking pool; any
// thread may use a DisplaySettingsFile (one mutex).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {

inline constexpr const char* kDisplaySettingsFileName = "display_settings.json";
// A page keeps a handful of short texts (the longest a folder path): the caps leave room for
// that many times over and keep the file small.
inline constexpr size_t kMaxDisplaySettingsFileBytes = 64 * 1024;
inline constexpr size_t kMaxDisplaySettings = 64;
inline constexpr size_t kMaxDisplaySettingKeyBytes = 64;
inline constexpr size_t kMaxDisplaySettingValueBytes = 8 * 1024;

using DisplaySettings = std::map<std::string, std::string>;

// Why `key` cannot name a display setting, or nothing: a name is "quorvane." followed by one to
// 55 letters, digits, dots, hyphens or underscores.
std::optional<std::string> display_setting_key_problem(std::string_view key);

class DisplaySettingsFile {
 public:
  explicit DisplaySettingsFile(std::filesystem::path file) : file_(std::move(file)) {}

  // The settings kept. An absent file holds none; so does one that fails any check (not this
  // user's own file, a link, over its cap, not UTF-8, not a JSON object of texts within the caps,
  // a name twice): it is no one's settings, and a line on standard error says why.
  DisplaySettings read() const;

  // Keeps `value` under `key`, or forgets the key when there is no value, and writes the file
  // whole (atomically, for this user alone). An error for a name or value outside the caps.
  Status keep(std::string_view key, const std::optional<std::string>& value);

  const std::filesystem::path& path() const { return file_; }

 private:
  Result<DisplaySettings> read_checked() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
};

}  // namespace qv
