// The program's one JSON layer: a strict reader into `Value` and a writer that appends to a
// growing text buffer. Records are written field by field straight into the buffer (no
// document is built for answers); records are read from a `Value` with json_record.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv::json {

enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

// Where a value ends in its text (line and column of its last byte, from 1); 0/0 when the
// value was not read from text.
struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
  bool known() const { return line != 0; }
};

struct Member;

class Value {
 public:
  enum class NumberKind : uint8_t { Unsigned, Negative, Float };

  Value() = default;  // null
  static Value boolean(bool b);
  static Value unsigned_integer(uint64_t n);
  static Value signed_integer(int64_t n);  // non-negative values are stored as unsigned
  static Value floating(double d);
  static Value string(std::string s);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_number() const { return kind_ == Kind::Number; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  NumberKind number_kind() const { return number_kind_; }
  // A JSON integer (no fraction or exponent) that fits u64 or i64.
  bool is_integer() const { return kind_ == Kind::Number && number_kind_ != NumberKind::Float; }

  bool as_bool() const { return bool_; }
  uint64_t as_u64() const { return u64_; }  // Unsigned numbers
  int64_t as_i64() const { return i64_; }   // Negative numbers
  double as_double() const;                 // any number
  const std::string& as_string() const { return string_; }
  const std::vector<Value>& items() const;
  const std::vector<Member>& members() const;

  // The member of that key; with repeated keys the last one. Null when absent or not an object.
  const Value* find(std::string_view key) const;

  Position position() const { return position_; }
  void set_position(Position p) { position_ = p; }

  // How the reader's errors name this value: "null", "boolean `true`", "integer `5`",
  // "floating point `1.5`", "string \"abc\"", "sequence", "map".
  std::string describe() const;

 private:
  Kind kind_ = Kind::Null;
  NumberKind number_kind_ = NumberKind::Unsigned;
  bool bool_ = false;
  uint64_t u64_ = 0;
  int64_t i64_ = 0;
  double f64_ = 0.0;
  std::string string_;
  std::shared_ptr<std::vector<Value>> items_;
  std::shared_ptr<std::vector<Member>> members_;
  Position position_;
};

struct Member {
  std::string key;
  Value value;
  // Where the key's closing quote stands; a repeated key is reported there.
  Position key_position;
};

struct ParseOptions {
  // Text readers of records refuse repeated keys, so they need to see every occurrence;
  // command arguments keep only the last occurrence of a repeated key.
  bool keep_duplicate_keys = false;
};

// Parses one JSON text (nothing but white space may follow it). Errors read
// "{what} at line {l} column {c}"; columns count bytes. A number too large for a double is
// refused; one too small for it reads as zero.
Result<Value> parse(std::string_view text, ParseOptions options = {});

// Appends " at line {l} column {c}" when the position is known.
std::string with_position(std::string message, Position position);

// Writer rules: compact (no white space) or pretty (two-space indent, ": " after keys, no final
// newline, empty containers as [] and {}); floats as the shortest text that reads back at their
// own width, in plain notation from 1e-5 up to 1e16 (excluded) and for zero, whole values there
// with ".0" ("100000.0", "-0.0"), and in exponent form outside it without "+" or leading zeros
// ("1e16", "1.5e-7"); non-finite as null; strings escaped minimally (lower-case \u00xx for
// control characters), invalid UTF-8 written as U+FFFD.
class Writer {
 public:
  explicit Writer(std::string& out, bool pretty = false) : out_(out), pretty_(pretty) {}

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // A nested record after key() is written by its own writer on this same Writer.
  void key(std::string_view k);

  void null();
  void boolean(bool b);
  void integer(int64_t n);
  void integer(uint64_t n);
  void integer(int32_t n) { integer(static_cast<int64_t>(n)); }
  void integer(uint32_t n) { integer(static_cast<uint64_t>(n)); }
  void integer(uint8_t n) { integer(static_cast<uint64_t>(n)); }
  void number(double d);
  void number(float f);
  void string(std::string_view s);
  void optional_string(const std::string* s) { s ? string(*s) : null(); }
  void value(const Value& v);

  // key + value in one call, for field-by-field record writers.
  template <class T>
  void field(std::string_view k, const T& v) {
    key(k);
    put(v);
  }

  std::string& out() { return out_; }

 private:
  void put(bool b) { boolean(b); }
  void put(int64_t n) { integer(n); }
  void put(uint64_t n) { integer(n); }
  void put(int32_t n) { integer(n); }
  void put(uint32_t n) { integer(n); }
  void put(uint8_t n) { integer(n); }
  void put(double d) { number(d); }
  void put(float f) { number(f); }
  void put(const std::string& s) { string(s); }
  void put(std::string_view s) { string(s); }
  void put(const char* s) { string(s); }
  void put(const Value& v) { value(v); }
  template <class T>
  void put(const std::optional<T>& v) {
    if (v) {
      put(*v);
    } else {
      null();
    }
  }

  void before_value();
  void open(char c);
  void close(char c);
  void newline_indent();

  bool has_items() const;
  void set_has_items(bool b);

  std::string& out_;
  bool pretty_;
  // Open containers and, per level, whether it holds an element yet. Kept inline so that a
  // writer made per record costs no allocation; only nesting deeper than the inline bits
  // (far beyond any record) spills into the vector.
  static constexpr size_t kInlineDepth = 256;
  size_t depth_ = 0;
  std::array<uint64_t, kInlineDepth / 64> inline_bits_{};
  std::vector<bool> deep_bits_;
  bool after_key_ = false;
};

// Appends a JSON array of `items`, each written by `write_one(item, out)`: the list form of a
// record writer ("[", the records separated by ",", "]"; "[]" when empty).
template <class Range, class WriteOne>
void append_list(std::string& out, const Range& items, WriteOne&& write_one) {
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    write_one(item, out);
  }
  out += ']';
}

// Appends `s` as a JSON string (quotes included) with the escaping rules above.
void append_escaped(std::string& out, std::string_view s);
// Appends a float / double by the number rules above ("null" if not finite).
void append_number(std::string& out, double d);
void append_number(std::string& out, float f);

bool is_valid_utf8(std::string_view bytes);
// Converts bytes to valid UTF-8, each invalid sequence becoming U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Compact text of a value.
std::string to_string(const Value& v);

}  // namespace qv::json
