// Readers of the command table's argument types, on the program's JSON record layer: a value
// from a command is read without positions, and a number that does not fit its type (an
// integer out of range, a number beyond the 32-bit float range) is refused, never clamped.
#include "app/command_args.h"

namespace qv::arg {

Result<uint64_t> read_u64(const json::Value& v) { return read_json<uint64_t>(v); }
Result<int64_t> read_i64(const json::Value& v) { return read_json<int64_t>(v); }
Result<int32_t> read_i32(const json::Value& v) { return read_json<int32_t>(v); }
Result<float> read_f32(const json::Value& v) { return read_json<float>(v); }
Result<double> read_f64(const json::Value& v) { return read_json<double>(v); }
Result<bool> read_bool(const json::Value& v) { return read_json<bool>(v); }
Result<std::string> read_string(const json::Value& v) { return read_json<std::string>(v); }
Result<std::optional<std::string>> read_optional_string(const json::Value& v) {
  return read_json<std::optional<std::string>>(v);
}
Result<std::optional<int64_t>> read_optional_i64(const json::Value& v) { return read_json<std::optional<int64_t>>(v); }
Result<std::optional<double>> read_optional_f64(const json::Value& v) { return read_json<std::optional<double>>(v); }
Result<std::vector<int64_t>> read_i64_list(const json::Value& v) { return read_argument<std::vector<int64_t>>(v); }
Result<std::vector<std::string>> read_string_list(const json::Value& v) {
  return read_argument<std::vector<std::string>>(v);
}

Result<std::string> read_colour_hex(const json::Value& v) {
  Result<std::string> text = read_json<std::string>(v);
  if (!text) return text;
  const bool colour = text->size() == 7 && (*text)[0] == '#' &&
                      text->find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
  if (!colour) return make_error(json::invalid_value(v, "a colour \"#RRGGBB\""));
  return text;
}

Status check_list_length(const json::Value& v) {
  if (!v.is_array() || v.items().size() <= kMaxListArgument) return {};
  return make_error(
      json::invalid_length(v.items().size(), "a sequence of at most " + std::to_string(kMaxListArgument) + " elements"));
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
