// Argument types of the command table. Each names its camelCase key and reads one member of the
// invocation's arguments object into the value the command receives; a missing or ill-typed
// member becomes the bridge's argument error. Used on whichever thread runs the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "audio/param_block.h"
#include "common/json.h"
#include "common/json_record.h"
#include "common/result.h"

namespace qv::arg {

// Any type the JSON record layer reads (json_record.h, or a record's own read_value beside it),
// read as a command's value: no positions in the reasons, the last of a repeated key counts.
template <class T>
Result<T> read_json(const json::Value& v) {
  return json::read_as<T>(json::Source::Value, v);
}

// The longest list a command takes (track ids, paths, playlist entries): a request cannot ask
// for unbounded work per element.
inline constexpr size_t kMaxListArgument = 100000;

// A longer array is refused before any element is read: "invalid length {n}, expected a
// sequence of at most 100000 elements". Any other value passes, for the reader to judge.
Status check_list_length(const json::Value& v);

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::true_type {};

// A command's argument of type T; a list is bounded first.
template <class T>
Result<T> read_argument(const json::Value& v) {
  if constexpr (IsList<T>::value) {
    if (Status length = check_list_length(v); !length) return std::move(length).take_error();
  }
  return read_json<T>(v);
}

// Reasons in the JSON reader's wording, for the text after the colon of the argument error.
Result<uint64_t> read_u64(const json::Value& v);
Result<int64_t> read_i64(const json::Value& v);
Result<int32_t> read_i32(const json::Value& v);
Result<float> read_f32(const json::Value& v);
Result<double> read_f64(const json::Value& v);
Result<bool> read_bool(const json::Value& v);
Result<std::string> read_string(const json::Value& v);
Result<std::optional<std::string>> read_optional_string(const json::Value& v);
Result<std::optional<int64_t>> read_optional_i64(const json::Value& v);
Result<std::optional<double>> read_optional_f64(const json::Value& v);
Result<std::vector<int64_t>> read_i64_list(const json::Value& v);
Result<std::vector<std::string>> read_string_list(const json::Value& v);
// "#" and six hex digits: a colour the pages put into their styles, so nothing else (a url(),
// another property) ever reaches one.
Result<std::string> read_colour_hex(const json::Value& v);

// "invalid args `{key}` for command `{command}`: {reason}"
std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);
// "command {command} missing required key {key}"
std::string missing_key_reason(std::string_view command, std::string_view key);

// One argument type: its key, the value handed to the command, whether null or absence is
// allowed, and its reader.
template <class V, Result<V> (*Read)(const json::Value&), bool Optional = false>
struct Arg {
  using Value = V;
  static constexpr bool kOptional = Optional;
  std::string_view key;
  Result<V> read(const json::Value& v) const { return Read(v); }
};

using U64 = Arg<uint64_t, read_u64>;                         // unsigned integer
using I64 = Arg<int64_t, read_i64>;                          // integer
using I32 = Arg<int32_t, read_i32>;                          // 32-bit integer
using F32 = Arg<float, read_f32>;                            // number (f32)
using F64 = Arg<double, read_f64>;                           // number (f64)
using Bool = Arg<bool, read_bool>;                           // boolean
using Str = Arg<std::string, read_string>;                   // string
using OptStr = Arg<std::optional<std::string>, read_optional_string, true>;  // string or null
using OptI64 = Arg<std::optional<int64_t>, read_optional_i64, true>;         // integer or null
using OptF64 = Arg<std::optional<double>, read_optional_f64, true>;          // number (f64) or null
using I64List = Arg<std::vector<int64_t>, read_i64_list>;                    // array of integers
using StrList = Arg<std::vector<std::string>, read_string_list>;             // array of strings
using ColourHex = Arg<std::string, read_colour_hex>;                         // "#RRGGBB"
using DeckParamName = Arg<DeckParam, deck_param_from_name>;  // parameter name (DeckParam)
using FxParamName = Arg<FxParam, fx_param_from_name>;        // parameter name (FxParam)
using GlobalParamName = Arg<GlobalParam, global_param_from_name>;  // parameter name (GlobalParam)
// A record argument, read by the read_value overload its owner declares beside the record.
template <class T>
using Record = Arg<T, read_argument<T>>;

// Reads argument `a` from the arguments object of `command`.
template <class A>
Result<typename A::Value> decode(const A& a, const json::Value& args, std::string_view command) {
  const json::Value* member = args.find(a.key);
  if (!member) {
    if constexpr (A::kOptional) {
      return typename A::Value{};
    } else {
      return make_error(argument_error(a.key, command, missing_key_reason(command, a.key)));
    }
  }
  Result<typename A::Value> value = a.read(*member);
  if (!value) return make_error(argument_error(a.key, command, value.error()));
  return value;
}

}  // namespace qv::arg
