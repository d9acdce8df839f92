// Reading records out of JSON values: typed readers for single values and the one algorithm
// that every record shares (an object with keys in any order, or an array of its values by
// position). Runs on the thread of the command or task that reads; keeps no state.
//
// A record is described once, field by field, in table order:
//
//   constexpr json::Field<Cue> kCueFields[] = {
//       json::field<&Cue::slot>("slot"),
//       json::field<&Cue::label>("label", json::Need::Optional),
//   };
//   constexpr json::RecordLayout<Cue> kCueLayout{"Cue", kCueFields, 1};
//   Result<Cue> cue = json::read_record(json::Source::Value, value, kCueLayout);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace qv::json {

// Where a record comes from. It decides whether messages carry a position and what a key
// given twice means.
enum class Source : uint8_t {
  // A file's text, parsed with `keep_duplicate_keys`: messages end with
  // " at line {} column {}", and a key given twice refuses the record.
  Text,
  // A value parsed elsewhere, such as a command argument: messages carry no position (the
  // command bridge adds its own words), and of a key given twice the last one counts.
  Value,
};

// The forms a record may take where it is read.
enum class Forms : uint8_t { ObjectOrArray, ObjectOnly };

// ---------------------------------------------------------------- messages

std::string invalid_type(const Value& found, std::string_view expected);   // "invalid type: {}, expected {}"
std::string invalid_value(const Value& found, std::string_view expected);  // "invalid value: {}, expected {}"
std::string invalid_length(size_t length, std::string_view expected);      // "invalid length {}, expected {}"
std::string missing_field(std::string_view key);                           // "missing field `{}`"
std::string duplicate_field(std::string_view key);                         // "duplicate field `{}`"

// The error as the caller sees it: from text the position is appended.
Error refuse(Source source, std::string message, Position at);

// ---------------------------------------------------------------- single values
// Each reads one JSON value into `out` or refuses it; on refusal `out` is unchanged.

// Strings only; null is refused.
Status read_value(Source source, const Value& v, std::string& out);
Status read_value(Source source, const Value& v, bool& out);
// JSON integers within the type's range; a fraction or an exponent form is refused, and so is
// a sign for the unsigned types.
Status read_value(Source source, const Value& v, uint8_t& out);
Status read_value(Source source, const Value& v, uint32_t& out);
Status read_value(Source source, const Value& v, uint64_t& out);
Status read_value(Source source, const Value& v, int32_t& out);
Status read_value(Source source, const Value& v, int64_t& out);
// Any JSON number, integer or not. A 32-bit field takes the nearest float and refuses a
// number beyond the float range rather than turning it into an infinity.
Status read_value(Source source, const Value& v, float& out);
Status read_value(Source source, const Value& v, double& out);

// Null gives no value; anything else is read as T.
template <class T>
Status read_value(Source source, const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  Status status = read_value(source, v, inner);
  if (!status) return status;
  out = std::move(inner);
  return {};
}

// A JSON array, each element read as T; the first refused element refuses the list, and
// nothing of a partly read list is kept.
template <class T>
Status read_value(Source source, const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return refuse(source, invalid_type(v, "a sequence"), v.position());
  std::vector<T> list;
  list.reserve(v.items().size());
  for (const Value& item : v.items()) {
    T element{};
    Status status = read_value(source, item, element);
    if (!status) return status;
    list.push_back(std::move(element));
  }
  out = std::move(list);
  return {};
}

// Reads v as a T, for callers that want the value rather than fill a field.
template <class T>
Result<T> read_as(Source source, const Value& v) {
  T out{};
  Status status = read_value(source, v, out);
  if (!status) return std::move(status).take_error();
  return out;
}

// ---------------------------------------------------------------- records

enum class Need : uint8_t {
  Required,  // object form: a missing key refuses the record with "missing field `{}`"
  Optional,  // object form: a missing key leaves the field at the record's default
};

template <class R>
struct Field {
  std::string_view key;  // exactly as written in JSON; no other spelling selects the field
  Need need = Need::Required;
  Status (*read)(Source, const Value&, R&) = nullptr;
};

namespace detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
};
}  // namespace detail

// A field read by the typed reader of its member's type (read_value above, or a record's own
// read_value overload found beside the record).
template <auto Member>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view key,
                                                                          Need need = Need::Required) {
  using R = typename detail::MemberOf<decltype(Member)>::Record;
  return {key, need, [](Source source, const Value& v, R& record) -> Status {
            return read_value(source, v, record.*Member);
          }};
}

template <class R>
struct RecordLayout {
  // How messages name the record: "struct {name}".
  std::string_view name;
  // In table order; the array form takes them by position. At most 64.
  std::span<const Field<R>> fields;
  // Array form: how many leading values must be present; the positions after them may be
  // left off and keep the record's defaults.
  size_t required_positions = 0;
};

namespace detail {
// The layout with the record's type erased, so that the reading algorithm is compiled once.
struct ErasedLayout {
  std::string_view name;
  const void* fields;
  size_t field_count;
  size_t required_positions;
  std::string_view (*key_at)(const void* fields, size_t index);
  Need (*need_at)(const void* fields, size_t index);
  Status (*read_at)(const void* fields, size_t index, Source source, const Value& v, void* record);
};

Status read_record_erased(Source source, const Value& v, const ErasedLayout& layout, void* record, Forms forms);

template <class R>
ErasedLayout erase(const RecordLayout<R>& layout) {
  return ErasedLayout{
      layout.name,
      layout.fields.data(),
      layout.fields.size(),
      layout.required_positions,
      [](const void* fields, size_t i) { return static_cast<const Field<R>*>(fields)[i].key; },
      [](const void* fields, size_t i) { return static_cast<const Field<R>*>(fields)[i].need; },
      [](const void* fields, size_t i, Source source, const Value& v, void* record) {
        return static_cast<const Field<R>*>(fields)[i].read(source, v, *static_cast<R*>(record));
      },
  };
}
}  // namespace detail

// Reads one record. Object form: each key that names a field selects it, any other key is
// skipped with its value; then the first required field still unset, in table order, refuses
// the record. Array form: values by position; fewer than the required positions, or more
// than the fields, refuse it with "invalid length {}, expected struct {} with {} elements".
// Any other value: "invalid type: {}, expected struct {}". On refusal `out` is unchanged.
template <class R>
Status read_record(Source source, const Value& v, const RecordLayout<R>& layout, R& out,
                   Forms forms = Forms::ObjectOrArray) {
  R record{};
  Status status = detail::read_record_erased(source, v, detail::erase(layout), &record, forms);
  if (status) out = std::move(record);
  return status;
}

template <class R>
Result<R> read_record(Source source, const Value& v, const RecordLayout<R>& layout,
                      Forms forms = Forms::ObjectOrArray) {
  R record{};
  Status status = detail::read_record_erased(source, v, detail::erase(layout), &record, forms);
  if (!status) return std::move(status).take_error();
  return record;
}

// ---------------------------------------------------------------- command arguments

// The command bridge's refusal of one argument: "invalid args `{key}` for command `{command}`: {reason}".
Error argument_error(std::string_view key, std::string_view command, std::string_view reason);

// The member `key` of a command's arguments object, or the bridge's refusal of a missing one
// (reason "command {command} missing required key {key}").
Result<const Value*> find_argument(const Value& args, std::string_view key, std::string_view command);

}  // namespace qv::json
