// The record reader's messages, its typed value readers and the object/array reading
// algorithm shared by every record. Runs on the caller's thread; keeps no state.
#include "common/json_record.h"

#include <cmath>
#include <limits>

namespace qv::json {

// Turns a parsed Value into typed fields of a record, or into an error worded for whoever supplied
// the value. The message builders here only compose text; the readers pass it to refuse, which
// decides from the Source whether a position is added. Control enters records through
// read_record_erased, which picks the object or array form, and each field then goes through the
// layout's read_at callback. Fields are written into the caller's record as they are read, so a
// failure midway leaves earlier ones already changed.
std::string invalid_type(const Value& found, std::string_view expected) {
  std::string message = "invalid type: ";
  message += found.describe();
  message += ", expected ";
  message += expected;
  return message;
}

std::string invalid_value(const Value& found, std::string_view expected) {
  std::string message = "invalid value: ";
  message += found.describe();
  message += ", expected ";
  message += expected;
  return message;
}

std::string invalid_length(size_t length, std::string_view expected) {
  std::string message = "invalid length ";
  message += std::to_string(length);
  message += ", expected ";
  message += expected;
  return message;
}

std::string missing_field(std::string_view key) {
  std::string message = "missing field `";
  message += key;
  message += '`';
  return message;
}

std::string duplicate_field(std::string_view key) {
  std::string message = "duplicate field `";
  message += key;
  message += '`';
  return message;
}

// The position reaches the message only for Source::Text, and with_position still adds nothing
// when it is unknown. Other sources get the bare message.
Error refuse(Source source, std::string message, Position at) {
  if (source == Source::Text) return make_error(with_position(std::move(message), at));
  return make_error(std::move(message));
}

// ---------------------------------------------------------------- single values

namespace {

// Integers: only JSON integers (no fraction or exponent), then the range of the target.
template <class Int>
Status read_integer(Source source, const Value& v, Int& out, std::string_view expected) {
  // The JSON spelling decides here, not the numeric value: 5.0 and 5e0 are Float and are refused
  // as a wrong type, while an integer out of range is reported below as an invalid value.
  if (!v.is_integer()) return refuse(source, invalid_type(v, expected), v.position());
  if (v.number_kind() == Value::NumberKind::Unsigned) {
    // Compared as u64, so nothing is narrowed before the check: 300 for a uint8_t is above 255 and
    // is refused instead of wrapping to 44.
    if (v.as_u64() > static_cast<uint64_t>(std::numeric_limits<Int>::max())) {
      return refuse(source, invalid_value(v, expected), v.position());
    }
    out = static_cast<Int>(v.as_u64());
    return {};
  }
  // Negative.
  if constexpr (std::numeric_limits<Int>::is_signed) {
    // A negative number can only miss the range at the lower end, so one comparison is enough:
    // -2147483649 is refused for int32_t, -2147483648 is accepted.
    if (v.as_i64() < static_cast<int64_t>(std::numeric_limits<Int>::min())) {
      return refuse(source, invalid_value(v, expected), v.position());
    }
    out = static_cast<Int>(v.as_i64());
    return {};
  } else {
    return refuse(source, invalid_value(v, expected), v.position());
  }
}

}  // namespace

Status read_value(Source source, const Value& v, std::string& out) {
  if (!v.is_string()) return refuse(source, invalid_type(v, "a string"), v.position());
  out = v.as_string();
  return {};
}

Status read_value(Source source, const Value& v, bool& out) {
  if (!v.is_bool()) return refuse(source, invalid_type(v, "a boolean"), v.position());
  out = v.as_bool();
  return {};
}

Status read_value(Source source, const Value& v, uint8_t& out) { return read_integer(source, v, out, "u8"); }
Status read_value(Source source, const Value& v, uint32_t& out) { return read_integer(source, v, out, "u32"); }
Status read_value(Source source, const Value& v, uint64_t& out) { return read_integer(source, v, out, "u64"); }
Status read_value(Source source, const Value& v, int32_t& out) { return read_integer(source, v, out, "i32"); }
Status read_value(Source source, const Value& v, int64_t& out) { return read_integer(source, v, out, "i64"); }

Status read_value(Source source, const Value& v, float& out) {
  // Integers are accepted too, so 5 reads as 5.0.
  if (!v.is_number()) return refuse(source, invalid_type(v, "f32"), v.position());
  const double d = v.as_double();
  // Converting a double beyond the float range is undefined, and an infinity would only
  // poison whatever the field feeds: such a number is refused.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    return refuse(source, invalid_value(v, "f32"), v.position());
  }
  out = static_cast<float>(d);
  return {};
}

Status read_value(Source source, const Value& v, double& out) {
  if (!v.is_number()) return refuse(source, invalid_type(v, "f64"), v.position());
  out = v.as_double();
  return {};
}

// ---------------------------------------------------------------- records

namespace detail {

namespace {

constexpr size_t kNoField = static_cast<size_t>(-1);

// Linear search in table order. The index returned also serves as the bit number in read_object
// and as the argument to the layout's callbacks.
size_t field_index(const ErasedLayout& layout, std::string_view key) {
  for (size_t i = 0; i < layout.field_count; ++i) {
    if (layout.key_at(layout.fields, i) == key) return i;
  }
  return kNoField;
}

std::string record_words(const ErasedLayout& layout) {
  std::string words = "struct ";
  words += layout.name;
  return words;
}

std::string length_words(const ErasedLayout& layout) {
  std::string words = record_words(layout);
  words += " with ";
  words += std::to_string(layout.field_count);
  words += " elements";
  return words;
}

Status read_object(Source source, const Value& v, const ErasedLayout& layout, void* record) {
  uint64_t set = 0;  // one bit per field, in table order
  const std::vector<Member>& members = v.members();
  for (size_t m = 0; m < members.size(); ++m) {
    const Member& member = members[m];
    const size_t f = field_index(layout, member.key);
    // Unknown keys are ignored, and so are their repeats, even in text.
    if (f == kNoField) continue;
    // The shift is defined only for f below 64, which the field_count check in read_record_erased
    // ensures before this runs.
    const uint64_t bit = uint64_t{1} << f;
    if (source == Source::Text) {
      // Tested before the value is read, so a repeated key is reported as a duplicate even when
      // its second value has the wrong type.
      if (set & bit) return refuse(source, duplicate_field(member.key), member.key_position);
    } else {
      // A value normally holds each key once already; should it hold repeats, the last one
      // counts, so earlier occurrences are passed over unread.
      bool later = false;
      // With {"a":1,"b":2,"a":3} the first "a" finds a later one and is skipped, then b is read as
      // 2 and a as 3. A bad value in a skipped occurrence therefore causes no error.
      for (size_t n = m + 1; n < members.size() && !later; ++n) later = members[n].key == member.key;
      if (later) continue;
    }
    Status status = layout.read_at(layout.fields, f, source, member.value, record);
    if (!status) return status;
    set |= bit;
  }
  for (size_t f = 0; f < layout.field_count; ++f) {
    // Runs after all members, so a bad value is reported ahead of a missing field. With several
    // missing, the first in table order is named, at the position where the object ends.
    if (!(set & (uint64_t{1} << f)) && layout.need_at(layout.fields, f) == Need::Required) {
      return refuse(source, missing_field(layout.key_at(layout.fields, f)), v.position());
    }
  }
  return {};
}

// Elements map to fields by position, in table order. Fields beyond a shorter but accepted array
// keep what the record already held.
Status read_array(Source source, const Value& v, const ErasedLayout& layout, void* record) {
  const std::vector<Value>& items = v.items();
  const size_t present = items.size() < layout.field_count ? items.size() : layout.field_count;
  for (size_t i = 0; i < present; ++i) {
    Status status = layout.read_at(layout.fields, i, source, items[i], record);
    if (!status) return status;
  }
  // The length is checked after the elements, so a bad element is reported first. With 4 fields
  // and 2 required positions, 3 items pass; 5 items have their first 4 read and are then refused
  // as "invalid length 5".
  if (items.size() < layout.required_positions || items.size() > layout.field_count) {
    return refuse(source, invalid_length(items.size(), length_words(layout)), v.position());
  }
  return {};
}

}  // namespace

// An array is refused as a wrong type unless forms allows it, and the message then names the
// struct without an element count.
Status read_record_erased(Source source, const Value& v, const ErasedLayout& layout, void* record, Forms forms) {
  // The reader keeps one bit per field; a larger record is a mistake in its layout.
  if (layout.field_count > 64) return make_error("struct " + std::string(layout.name) + " has more than 64 fields");
  if (v.is_object()) return read_object(source, v, layout, record);
  if (v.is_array() && forms == Forms::ObjectOrArray) return read_array(source, v, layout, record);
  return refuse(source, invalid_type(v, record_words(layout)), v.position());
}

}  // namespace detail

// ---------------------------------------------------------------- command arguments

Error argument_error(std::string_view key, std::string_view command, std::string_view reason) {
  std::string message = "invalid args `";
  message += key;
  message += "` for command `";
  message += command;
  message += "`: ";
  message += reason;
  return make_error(std::move(message));
}

// A key that is present with a null value counts as found; only absence, or args not being an
// object, gives the error. The pointer refers into args, so it must not be used after args is
// gone.
Result<const Value*> find_argument(const Value& args, std::string_view key, std::string_view command) {
  const Value* member = args.find(key);
  if (member != nullptr) return member;
  std::string reason = "command ";
  reason += command;
  reason += " missing required key ";
  reason += key;
  return argument_error(key, command, reason);
}

}  // namespace qv::json
