// Power status from sysfs: each supply is a folder holding one-line attribute files.
#include "platform/power_status.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qv {
namespace {

// The first line of an attribute file without surrounding blanks, or nothing when unreadable.
std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
  std::ifstream in(supply / name);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && blank(line.back())) line.pop_back();
  const auto first = std::find_if_not(line.begin(), line.end(), blank);
  return std::string(first, line.end());
}

std::optional<long> attribute_number(const std::filesystem::path& supply, const char* name) {
  const std::optional<std::string> text = attribute(supply, name);
  if (!text) return std::nullopt;
  long value = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

}  // namespace

PowerStatus power_status_in(const std::filesystem::path& supply_dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> supplies;
  for (std::filesystem::directory_iterator it(supply_dir, ec), end; !ec && it != end; it.increment(ec)) {
    supplies.push_back(it->path());
  }
  if (ec) return PowerStatus{};
  // The listing order of a folder is arbitrary; "first battery" means first by name.
  std::sort(supplies.begin(), supplies.end());

  bool mains_online = false;
  bool has_battery = false;
  uint8_t percent = 100;
  for (const std::filesystem::path& supply : supplies) {
    const std::optional<std::string> type = attribute(supply, "type");
    if (!type) continue;
    if (*type == "Mains" || *type == "USB") {
      if (attribute_number(supply, "online") == 1) mains_online = true;
    } else if (*type == "Battery" && !has_battery && attribute(supply, "scope") != "Device") {
      // A "Device" battery is a wireless mouse's or headset's, not the one the computer runs on.
      has_battery = true;
      // A charge the kernel cannot tell (missing, not a number, negative) reads as full.
      const std::optional<long> capacity = attribute_number(supply, "capacity");
      if (capacity && *capacity >= 0) percent = static_cast<uint8_t>(std::min<long>(*capacity, 100));
    }
  }
  return PowerStatus{mains_online || !has_battery, percent};
}

PowerStatus power_status() {
  const char* dir = std::getenv("QUORVANE_POWER_SUPPLY_DIR");
  return power_status_in(dir && *dir ? dir : "/sys/class/power_supply");
}

}  // namespace qv
