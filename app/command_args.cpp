// Readers of the command table's argument types. A number argument that does not fit its type
// (an integer out of range, or a number beyond the 32-bit float range) is refused, not clamped.
#include "app/command_args.h"

#include <cmath>
#include <limits>

namespace qv::arg {
namespace {

Error invalid_type(const json::Value& v, std::string_view expected) {
  return make_error("invalid type: " + v.describe() + ", expected " + std::string(expected));
}

Error invalid_value(const json::Value& v, std::string_view expected) {
  return make_error("invalid value: " + v.describe() + ", expected " + std::string(expected));
}

template <class T, Result<T> (*Read)(const json::Value&)>
Result<std::vector<T>> read_list(const json::Value& v) {
  if (!v.is_array()) return invalid_type(v, "a sequence");
  std::vector<T> out;
  out.reserve(v.items().size());
  for (const json::Value& item : v.items()) {
    Result<T> element = Read(item);
    if (!element) return std::move(element).take_error();
    out.push_back(std::move(*element));
  }
  return out;
}

}  // namespace

Result<uint64_t> read_u64(const json::Value& v) {
  if (!v.is_number()) return invalid_type(v, "u64");
  switch (v.number_kind()) {
    case json::Value::NumberKind::Unsigned: return v.as_u64();
    case json::Value::NumberKind::Negative: return invalid_value(v, "u64");
    case json::Value::NumberKind::Float: break;
  }
  return invalid_type(v, "u64");
}

Result<int64_t> read_i64(const json::Value& v) {
  if (!v.is_number()) return invalid_type(v, "i64");
  switch (v.number_kind()) {
    case json::Value::NumberKind::Unsigned:
      if (v.as_u64() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return invalid_value(v, "i64");
      return static_cast<int64_t>(v.as_u64());
    case json::Value::NumberKind::Negative: return v.as_i64();
    case json::Value::NumberKind::Float: break;
  }
  return invalid_type(v, "i64");
}

Result<int32_t> read_i32(const json::Value& v) {
  Result<int64_t> wide = read_i64(v);
  if (!wide) {
    if (v.is_integer()) return invalid_value(v, "i32");  // beyond 64 bits as well
    return std::move(wide).take_error();
  }
  if (*wide < std::numeric_limits<int32_t>::min() || *wide > std::numeric_limits<int32_t>::max()) {
    return invalid_value(v, "i32");
  }
  return static_cast<int32_t>(*wide);
}

Result<float> read_f32(const json::Value& v) {
  if (!v.is_number()) return invalid_type(v, "f32");
  const auto narrow = static_cast<float>(v.as_double());
  // Rounding to the nearest float overflows only past the largest float: refuse, never infinity.
  if (!std::isfinite(narrow)) return invalid_value(v, "f32");
  return narrow;
}

Result<double> read_f64(const json::Value& v) {
  if (!v.is_number()) return invalid_type(v, "f64");
  return v.as_double();
}

Result<bool> read_bool(const json::Value& v) {
  if (!v.is_bool()) return invalid_type(v, "a boolean");
  return v.as_bool();
}

Result<std::string> read_string(const json::Value& v) {
  if (!v.is_string()) return invalid_type(v, "a string");
  return v.as_string();
}

Result<std::optional<std::string>> read_optional_string(const json::Value& v) {
  if (v.is_null()) return std::optional<std::string>();
  if (!v.is_string()) return invalid_type(v, "a string");
  return std::optional<std::string>(v.as_string());
}

Result<std::optional<int64_t>> read_optional_i64(const json::Value& v) {
  if (v.is_null()) return std::optional<int64_t>();
  Result<int64_t> n = read_i64(v);
  if (!n) return std::move(n).take_error();
  return std::optional<int64_t>(*n);
}

Result<std::vector<int64_t>> read_i64_list(const json::Value& v) { return read_list<int64_t, read_i64>(v); }

Result<std::vector<std::string>> read_string_list(const json::Value& v) {
  return read_list<std::string, read_string>(v);
}

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text += command;
  text += " missing required key ";
  text += key;
  return text;
}

}  // namespace qv::arg
