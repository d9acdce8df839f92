// Parameter names as command arguments: "Name" or {"Name": null}.
#include <algorithm>

#include "audio/param_block.h"
#include "common/json.h"

namespace qv {
namespace {

// Names every accepted choice, each in backticks and in list order, so the sender of a misspelt
// name sees what would have worked.
std::string unknown_variant(std::string_view name, std::span<const ParamName> list) {
  std::string text = "unknown variant `";
  text += name;
  text += "`, expected one of ";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) text += ", ";
    text += '`';
    text += list[i].name;
    text += '`';
  }
  return text;
}

// Both accepted forms go through the same exact, case-sensitive comparison: "MicGain" and
// {"MicGain": null} each give 12. An object with no members, or with two, falls to the type error
// at the end.
Result<uint16_t> index_from_name(const json::Value& arg, std::span<const ParamName> list) {
  const std::string* name = nullptr;
  if (arg.is_string()) {
    name = &arg.as_string();
  } else if (arg.is_object() && arg.members().size() == 1) {
    const json::Member& only = arg.members().front();
    name = &only.key;
    // The name is looked up first: an unknown name is reported as such whatever its value.
    const auto it = std::find_if(list.begin(), list.end(), [&](const ParamName& p) { return p.name == *name; });
    if (it == list.end()) return make_error(unknown_variant(*name, list));
    // {"MicGain": 3} fails here, while {"Nope": 3} has already failed as unknown.
    if (!only.value.is_null()) return make_error("invalid type: " + only.value.describe() + ", expected unit variant");
    return it->index;
  } else {
    return make_error("invalid type: " + arg.describe() + ", expected a parameter name as a string or a map with one key");
  }
  const auto it = std::find_if(list.begin(), list.end(), [&](const ParamName& p) { return p.name == *name; });
  if (it == list.end()) return make_error(unknown_variant(*name, list));
  return it->index;
}

// `list` must be the name list of E, since the cast is not checked: index 3 is CrossfaderPos as a
// GlobalParam but MasterDeckFlag as a DeckParam.
template <class E>
Result<E> param_from_name(const json::Value& arg, std::span<const ParamName> list) {
  Result<uint16_t> index = index_from_name(arg, list);
  if (!index) return std::move(index).take_error();
  return static_cast<E>(*index);
}

}  // namespace

Result<GlobalParam> global_param_from_name(const json::Value& arg) {
  return param_from_name<GlobalParam>(arg, global_param_names());
}
// The index is relative to a deck: "EqLow" gives 18, and deck_element adds the deck's offset.
Result<DeckParam> deck_param_from_name(const json::Value& arg) {
  return param_from_name<DeckParam>(arg, deck_param_names());
}
Result<FxParam> fx_param_from_name(const json::Value& arg) {
  return param_from_name<FxParam>(arg, fx_param_names());
}

}  // namespace qv
