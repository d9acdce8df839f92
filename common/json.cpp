// JSON reader and writer. The reader is a recursive-descent parser with a depth limit; it
// tracks line and column while skipping white space (the only place a line break may occur).
// Both run on whichever thread reads or answers a command; they keep no shared state.
#include "common/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace qv::json {

// ---------------------------------------------------------------- Value

Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}
Value Value::unsigned_integer(uint64_t n) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Unsigned;
  v.u64_ = n;
  return v;
}
// Zero and above become Unsigned, so a Negative number made here is below zero, and 5 has the same
// kind whether it came signed or unsigned.
Value Value::signed_integer(int64_t n) {
  if (n >= 0) return unsigned_integer(static_cast<uint64_t>(n));
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Negative;
  v.i64_ = n;
  return v;
}
// The value is taken unchecked: an infinity or NaN can be held, and is written later as null.
Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_kind_ = NumberKind::Float;
  v.f64_ = d;
  return v;
}
Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.string_ = std::move(s);
  return v;
}
// The items move behind a shared pointer that the scalar kinds leave unset; items() answers an
// empty list for those.
Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::Array;
  v.items_ = std::make_shared<std::vector<Value>>(std::move(items));
  return v;
}
Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::Object;
  v.members_ = std::make_shared<std::vector<Member>>(std::move(members));
  return v;
}

// Integers above 2^53 may be rounded: 9007199254740993 comes back as 9007199254740992. The choice
// rests on number_kind_ alone; kind_ is not looked at.
double Value::as_double() const {
  switch (number_kind_) {
    case NumberKind::Unsigned: return static_cast<double>(u64_);
    case NumberKind::Negative: return static_cast<double>(i64_);
    case NumberKind::Float: return f64_;
  }
  return 0.0;
}

// A value without items yields one static empty vector, so callers can loop over the reference
// without testing the kind first.
const std::vector<Value>& Value::items() const {
  static const std::vector<Value> kEmpty;
  return items_ ? *items_ : kEmpty;
}

const std::vector<Member>& Value::members() const {
  static const std::vector<Member> kEmpty;
  return members_ ? *members_ : kEmpty;
}

// Searches from the back, so the last of several equal keys wins even when the parser was told to
// keep duplicates, in agreement with collapse_duplicates. The pointer leads into this object's
// stored members; a missing key or a value of another kind gives null.
const Value* Value::find(std::string_view key) const {
  if (kind_ != Kind::Object) return nullptr;
  const auto& m = members();
  for (auto it = m.rbegin(); it != m.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// The text names a value inside an error message: a scalar shows its content, a container only its
// kind. Strings go through append_escaped, so quotes, line breaks and invalid UTF-8 cannot garble
// the message.
std::string Value::describe() const {
  switch (kind_) {
    case Kind::Null: return "null";
    case Kind::Bool: return bool_ ? "boolean `true`" : "boolean `false`";
    case Kind::Number: {
      std::string text;
      if (number_kind_ == NumberKind::Unsigned) return "integer `" + std::to_string(u64_) + "`";
      if (number_kind_ == NumberKind::Negative) return "integer `" + std::to_string(i64_) + "`";
      append_number(text, f64_);
      return "floating point `" + text + "`";
    }
    case Kind::String: {
      std::string text = "string ";
      append_escaped(text, string_);
      return text;
    }
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}

// A message without a known position is returned unchanged.
std::string with_position(std::string message, Position position) {
  if (position.known()) {
    message += " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
  }
  return message;
}

// ---------------------------------------------------------------- Reader

namespace {

// Each container inside another costs stack frames, so hostile or broken input could otherwise
// exhaust the stack. The outermost container has depth 0: 128 nested ones are accepted, and the
// 129th is refused.
constexpr int kMaxDepth = 128;

// Parses one text once. The parse methods answer false after storing a message in error_, and
// every caller returns at once on false, so the first error is the one reported. The text is only
// viewed and must outlive the run.
class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : text_(text), options_(options) {}

  Result<Value> run() {
    skip_ws();
    Value v;
    if (!parse_value(v, 0)) return make_error(std::move(error_));
    skip_ws();
    if (pos_ < text_.size()) {
      fail_at_current("trailing characters");
      return make_error(std::move(error_));
    }
    return v;
  }

 private:
  std::string_view text_;
  ParseOptions options_;
  size_t pos_ = 0;
  uint32_t line_ = 1;
  // Offset of the current line's first byte. Columns are differences from it, so they count bytes,
  // not characters.
  size_t line_start_ = 0;
  std::string error_;

  // Position of the last consumed byte.
  Position last_position() const {
    // pos_ is one past the last consumed byte, so the difference is already that byte's column
    // counted from 1. It is 0 when nothing of the line has been consumed, as for an empty text.
    return Position{line_, static_cast<uint32_t>(pos_ - line_start_)};
  }

  // Answers false so that a caller can report and give up in one return statement.
  bool fail(std::string what, Position p) {
    error_ = with_position(std::move(what), p);
    return false;
  }
  // Errors about the byte at pos_ report it as consumed, as a reader would point at it.
  bool fail_at_current(std::string what) {
    // In "[1 2]" the 2 is at offset 3 and is reported as column 4. At the end of the text there is
    // no byte to point at, so the column stays that of the last one consumed.
    const size_t col = pos_ < text_.size() ? pos_ + 1 - line_start_ : pos_ - line_start_;
    return fail(std::move(what), Position{line_, static_cast<uint32_t>(col)});
  }
  bool fail_eof(const char* what) {
    return fail(std::string("EOF while parsing ") + what, last_position());
  }

  // A "\r\n" pair counts as one line break, because only the '\n' moves line_ and line_start_ on.
  void skip_ws() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  // The first byte decides the kind, and white space is not skipped here: the caller must have
  // done it. Depth is that of the value itself, passed on for the containers to check.
  bool parse_value(Value& out, int depth) {
    if (pos_ >= text_.size()) return fail_eof("a value");
    const char c = text_[pos_];
    bool ok;
    switch (c) {
      // For the three literals out is assigned even when the word was wrong; the false result
      // makes the callers drop it.
      case 'n': ok = parse_literal("null"); out = Value(); break;
      case 't': ok = parse_literal("true"); out = Value::boolean(true); break;
      case 'f': ok = parse_literal("false"); out = Value::boolean(false); break;
      case '"': {
        std::string s;
        ok = parse_string(s);
        if (ok) out = Value::string(std::move(s));
        break;
      }
      case '[': ok = parse_array(out, depth); break;
      case '{': ok = parse_object(out, depth); break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          ok = parse_number(out);
        } else {
          return fail_at_current("expected value");
        }
    }
    // The position is taken after the value, so it marks the last byte: for the array [10] that is
    // the closing bracket, column 4.
    if (ok) out.set_position(last_position());
    return ok;
  }

  // What follows the word is not examined: "nullx" passes here and fails in the caller, which
  // finds an x where the text, or a comma or bracket, should come.
  bool parse_literal(std::string_view word) {
    for (char expected : word) {
      if (pos_ >= text_.size()) return fail_eof("a value");
      if (text_[pos_] != expected) return fail_at_current("expected ident");
      ++pos_;
    }
    return true;
  }

  // First walks the text by JSON's grammar, then converts the accepted span with from_chars. The
  // walk is needed because from_chars is more lenient: it would read "01" as 1 and accept "1.".
  bool parse_number(Value& out) {
    const size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    if (pos_ >= text_.size()) return fail_eof("a value");
    // A leading zero must stand alone before the point or exponent: "0.5" goes on, while "01"
    // fails at column 2.
    if (text_[pos_] == '0') {
      ++pos_;
      if (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        return fail_at_current("invalid number");
      }
    } else if (text_[pos_] >= '1' && text_[pos_] <= '9') {
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    } else {
      return fail_at_current("invalid number");
    }
    bool is_float = false;
    // A point must be followed by at least one digit, so "1." and "1.e5" are both refused.
    if (pos_ < text_.size() && text_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (pos_ >= text_.size()) return fail_eof("a value");
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_at_current("invalid number");
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
      if (pos_ >= text_.size()) return fail_eof("a value");
      if (!(text_[pos_] >= '0' && text_[pos_] <= '9')) return fail_at_current("invalid number");
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    if (!is_float) {
      // Reaches down to -9223372036854775808; one lower falls through to the float conversion.
      // "-0" becomes the unsigned integer 0 and loses its sign, whereas "-0.0" is a float and
      // keeps it.
      if (negative) {
        int64_t n = 0;
        auto r = std::from_chars(first, last, n);
        if (r.ec == std::errc() && r.ptr == last) {
          out = Value::signed_integer(n);
          return true;
        }
      } else {
        // Integers up to 18446744073709551615 stay exact; the next one is read as a double.
        uint64_t n = 0;
        auto r = std::from_chars(first, last, n);
        if (r.ec == std::errc() && r.ptr == last) {
          out = Value::unsigned_integer(n);
          return true;
        }
      }
      // An integer beyond 64 bits is kept as a float, as JSON numbers have no width.
    }
    double d = 0.0;
    auto r = std::from_chars(first, last, d);
    if (r.ptr != last) return fail("invalid number", last_position());
    // Both ends of the range arrive here: "1e400" is refused, "1e-400" becomes 0.0 and "-1e-400"
    // becomes -0.0.
    if (r.ec == std::errc::result_out_of_range) {
      // from_chars leaves the value untouched when out of range, so which side it fell off
      // has to be read from the text: beyond the largest double is refused, below the
      // smallest reads as a zero of the number's sign.
      if (magnitude_at_least_one(std::string_view(first, static_cast<size_t>(last - first)))) {
        return fail("number out of range", last_position());
      }
      d = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || std::isinf(d)) {
      return fail("number out of range", last_position());
    }
    out = Value::floating(d);
    return true;
  }

  // Whether a well-formed JSON number is 1 or more in magnitude, from its digits and exponent.
  static bool magnitude_at_least_one(std::string_view number) {
    // Take 0.005e3: the two zeros after the point bring lead to -2, the exponent adds 3, and the
    // sum 1 is above 0, as 5 is at least 1. For 1e-400, lead is 1 and the sum -399, so the answer
    // is false.
    size_t i = number.front() == '-' ? 1 : 0;
    // Decimal exponent of the first non-zero digit: digits before the point count up,
    // zeros after it count down.
    int64_t lead = 0;
    bool found = false;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
      if (found || number[i] != '0') {
        found = true;
        ++lead;
      }
    }
    if (i < number.size() && number[i] == '.') {
      for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        // Once a non-zero digit has been found, later fraction digits no longer affect the
        // magnitude, so lead stays as it is.
        if (!found) {
          if (number[i] != '0') found = true;
          else --lead;
        }
      }
    }
    // With zeros alone the value is zero whatever the exponent says, as in "0e999".
    if (!found) return false;
    // The saturated exponent stays below 10^10, so neither the multiplication nor the sum with
    // lead comes near the limits of int64_t.
    int64_t exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
      ++i;
      const bool exponent_negative = i < number.size() && number[i] == '-';
      if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
      for (; i < number.size(); ++i) {
        // Saturate: any exponent this large already decides the answer.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (number[i] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    // With the point before the first non-zero digit the value is 0.d... x 10^(lead + exponent).
    return lead + exponent > 0;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Takes exactly four digits of either case and leaves pos_ behind them; "00e9" gives 0xE9. An
  // error points at the digit that is wrong.
  bool read_hex4(uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= text_.size()) return fail_eof("a string");
      const int h = hex_value(text_[pos_]);
      if (h < 0) return fail_at_current("invalid escape");
      out = out * 16 + static_cast<uint32_t>(h);
      ++pos_;
    }
    return true;
  }

  // Expects a code point up to 0x10FFFF that is no surrogate, which parse_string checks before
  // calling. U+00E9 takes the second branch: 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
  static void append_utf8(std::string& s, uint32_t cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // Enters with pos_ on the opening quote and leaves it just past the closing one. The decoded
  // text is appended to out, so callers pass an empty string; after a failure out may hold a part
  // of it.
  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    const size_t raw_start = pos_;
    unsigned char high_bits = 0;  // any byte >= 0x80 seen; plain ASCII needs no UTF-8 check
    for (;;) {
      if (pos_ >= text_.size()) return fail_eof("a string");
      const unsigned char c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        break;
      }
      // Raw line breaks are refused here too, which is why skip_ws alone can keep the line count.
      if (c < 0x20) return fail_at_current("control character (\\u0000-\\u001F) found while parsing a string");
      if (c != '\\') {
        // Copy the whole run up to the next quote, escape or control byte at once.
        size_t end = pos_ + 1;
        while (end < text_.size()) {
          const unsigned char b = static_cast<unsigned char>(text_[end]);
          if (b == '"' || b == '\\' || b < 0x20) break;
          high_bits |= b;
          ++end;
        }
        // The inner loop started one byte after c, so c is added separately. Without this, a
        // string whose only high byte opens a run would miss the UTF-8 check.
        high_bits |= c;
        out.append(text_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return fail_eof("a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t cp = 0;
          if (!read_hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Both bytes must exist before they are read; a text that ends here is reported as a
            // lone surrogate, not as an early end.
            if (pos_ + 1 < text_.size() && text_[pos_] == '\\' && text_[pos_ + 1] == 'u') {
              pos_ += 2;
              uint32_t low = 0;
              if (!read_hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", last_position());
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              return fail("lone leading surrogate in hex escape", last_position());
            }
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail("lone trailing surrogate in hex escape", last_position());
          }
          append_utf8(out, cp);
          break;
        }
        default:
          // The letter was already consumed by the read above; stepping back makes the error point
          // at it.
          --pos_;
          return fail_at_current("invalid escape");
      }
    }
    // Invalid UTF-8 inside a JSON text is refused.
    if ((high_bits & 0x80) && !is_valid_utf8(std::string_view(text_).substr(raw_start, pos_ - 1 - raw_start))) {
      // The span tested is the raw text between the quotes, without the closing one. The position
      // reported is the closing quote, not the offending byte.
      return fail("invalid unicode code point", last_position());
    }
    return true;
  }

  bool parse_array(Value& out, int depth) {
    // Checked before recursing, so the refused bracket is still unconsumed and the error points at
    // it.
    if (depth >= kMaxDepth) return fail_at_current("recursion limit exceeded");
    ++pos_;
    std::vector<Value> items;
    skip_ws();
    // The empty array is settled before the loop, which demands a value at each turn and would
    // refuse the bracket.
    if (pos_ < text_.size() && text_[pos_] == ']') {
      ++pos_;
      out = Value::array(std::move(items));
      return true;
    }
    for (;;) {
      skip_ws();
      Value item;
      if (!parse_value(item, depth + 1)) return false;
      items.push_back(std::move(item));
      skip_ws();
      if (pos_ >= text_.size()) return fail_eof("a list");
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        skip_ws();
        // Looking ahead gives this mistake its own message: "[1,]" fails at column 4 as a trailing
        // comma rather than as a missing value.
        if (pos_ < text_.size() && text_[pos_] == ']') return fail_at_current("trailing comma");
        continue;
      }
      if (c == ']') {
        ++pos_;
        break;
      }
      return fail_at_current("expected `,` or `]`");
    }
    out = Value::array(std::move(items));
    return true;
  }

  bool parse_object(Value& out, int depth) {
    if (depth >= kMaxDepth) return fail_at_current("recursion limit exceeded");
    ++pos_;
    std::vector<Member> members;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      out = Value::object(std::move(members));
      return true;
    }
    for (;;) {
      skip_ws();
      if (pos_ >= text_.size()) return fail_eof("an object");
      if (text_[pos_] != '"') return fail_at_current("key must be a string");
      std::string key;
      if (!parse_string(key)) return false;
      // Taken before white space is skipped, so it marks the key's closing quote: column 4 in
      // {"a":1}.
      const Position key_position = last_position();
      skip_ws();
      if (pos_ >= text_.size()) return fail_eof("an object");
      if (text_[pos_] != ':') return fail_at_current("expected `:`");
      ++pos_;
      skip_ws();
      Value v;
      if (!parse_value(v, depth + 1)) return false;
      members.push_back(Member{std::move(key), std::move(v), key_position});
      skip_ws();
      if (pos_ >= text_.size()) return fail_eof("an object");
      const char c = text_[pos_];
      if (c == ',') {
        ++pos_;
        skip_ws();
        if (pos_ < text_.size() && text_[pos_] == '}') return fail_at_current("trailing comma");
        continue;
      }
      if (c == '}') {
        ++pos_;
        break;
      }
      return fail_at_current("expected `,` or `}`");
    }
    // Runs as each object closes, nested ones included. With the option set, the members keep
    // every occurrence in text order, which lets a caller report repeats by key position.
    if (!options_.keep_duplicate_keys) collapse_duplicates(members);
    out = Value::object(std::move(members));
    return true;
  }

  // Keeps the last occurrence of each key, at the place of that occurrence.
  static void collapse_duplicates(std::vector<Member>& members) {
    if (members.size() < 2) return;
    // Records have a few dozen keys at most: compare pairwise without allocating.
    constexpr size_t kPairwiseLimit = 32;
    // At most 496 comparisons for 32 members, and the usual object without repeats returns without
    // building the map.
    if (members.size() <= kPairwiseLimit) {
      bool repeated = false;
      for (size_t i = 0; i + 1 < members.size() && !repeated; ++i) {
        for (size_t j = i + 1; j < members.size(); ++j) {
          if (members[i].key == members[j].key) {
            repeated = true;
            break;
          }
        }
      }
      if (!repeated) return;
    }
    std::unordered_map<std::string_view, size_t> last;
    // Later indices overwrite earlier ones. For keys a, b, a the map ends with a at 2 and b at 1,
    // so the loop below keeps b and then the second a.
    for (size_t i = 0; i < members.size(); ++i) last[members[i].key] = i;
    // Equal sizes mean no key came twice; larger objects, which skipped the pairwise pass, leave
    // here unchanged.
    if (last.size() == members.size()) return;
    std::vector<Member> kept;
    kept.reserve(last.size());
    for (size_t i = 0; i < members.size(); ++i) {
      if (last[members[i].key] == i) kept.push_back(std::move(members[i]));
    }
    members = std::move(kept);
  }
};

}  // namespace

// The resulting Value owns its strings and keys, so the text is needed only for the duration of
// the call.
Result<Value> parse(std::string_view text, ParseOptions options) { return Parser(text, options).run(); }

// ---------------------------------------------------------------- Writer

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when the bytes there are not one.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  // The index i must lie inside s. Beyond the bit patterns, overlong forms, surrogates and code
  // points above 0x10FFFF are refused, by narrowing the range of the first or second byte.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out, since they could only begin an overlong form of an ASCII character.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // A smaller second byte would encode a code point below 0x800, which has a shorter form.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // The two limits keep four-byte sequences between U+10000 and U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text also counts as invalid.
  if (i + 1 >= s.size() || byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < len; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Bytes to skip for one invalid sequence: the maximal prefix of a valid sequence, at least 1.
size_t invalid_prefix_length(std::string_view s, size_t i) {
  // Called only where utf8_sequence_length gave 0. For E2 82 41 the first two bytes could begin a
  // valid sequence, so 2 is answered, one replacement covers them and the A survives. For ED A0 80
  // the second byte is out of range, so each of the three bytes is replaced on its own.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t expect = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) expect = 2;
  else if (c >= 0xE0 && c <= 0xEF) { expect = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
  else if (c >= 0xF0 && c <= 0xF4) { expect = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
  else return 1;
  size_t k = 1;
  if (i + k < s.size()) {
    const unsigned char c1 = static_cast<unsigned char>(s[i + k]);
    if (c1 < lo || c1 > hi) return 1;
    ++k;
    while (k < expect && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  }
  return k;
}

// U+FFFD, the Unicode replacement character, in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
constexpr char kHex[] = "0123456789abcdef";

// Numbers are laid out from the shortest round-trip digits that to_chars finds in scientific
// form, so the digits never depend on which notation is chosen. Plain notation covers decimal
// exponents -5 to 15 (0.00001 up to, not including, 1e16); beyond that the exponent form keeps
// texts short and is written without "+" or leading zeros ("1e16", "1.5e-7"), which every
// JSON reader accepts and which reads the same in the front end as in the program.
template <class F>
void append_float(std::string& out, F value) {
  // JSON has no notation for infinities or NaN.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign of a zero is kept, and the ".0" makes the parser read it back as a float.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(r.ptr - buf));
  // text is [-]d[.ddd]e(+|-)dd
  const size_t e_at = text.find('e');
  std::string_view mantissa = text.substr(0, e_at);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  // The shortest digits of a double number at most 17, so 32 places suffice.
  char digits[32];
  size_t digit_count = 0;
  for (const char c : mantissa) {
    if (c != '.') digits[digit_count++] = c;
  }
  int exponent = 0;
  // from_chars accepts a minus but no plus, so a '+' is stepped over while a '-' is left for it to
  // read.
  std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);

  if (negative) out += '-';
  const std::string_view all(digits, digit_count);
  if (exponent >= 16 || exponent < -5) {
    out += all.front();
    if (digit_count > 1) {
      out += '.';
      out += all.substr(1);
    }
    out += 'e';
    char exp_buf[8];
    const auto er = std::to_chars(exp_buf, exp_buf + sizeof exp_buf, exponent);
    out.append(exp_buf, er.ptr);
  } else if (exponent < 0) {
    out += "0.";
    // Digits 15 with exponent -3 get two zeros after the point: 0.0015.
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += all;
  } else {
    // Count of digits before the point. Digits 15 with exponent 3 give whole = 4, so two zeros are
    // added and the text is 1500.0; digits 125 with exponent 1 give whole = 2 and the text 12.5.
    const size_t whole = static_cast<size_t>(exponent) + 1;
    if (digit_count <= whole) {
      out += all;
      out.append(whole - digit_count, '0');
      // Without this ending, a whole-valued float would be read back as an integer.
      out += ".0";
    } else {
      out += all.substr(0, whole);
      out += '.';
      out += all.substr(whole);
    }
  }
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t len = utf8_sequence_length(bytes, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

// Valid input comes out unchanged. Each invalid stretch becomes three bytes, so the result can
// outgrow the reserved size.
std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t len = utf8_sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out += kReplacement;
      i += invalid_prefix_length(bytes, i);
    }
  }
  return out;
}

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    // Plain ASCII needs no attention: append the run in one go.
    size_t run = i;
    while (run < s.size()) {
      const unsigned char b = static_cast<unsigned char>(s[run]);
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++run;
    }
    if (run > i) {
      out.append(s.data() + i, run - i);
      i = run;
      // When the run reached the end of the string, reading s[i] below would go past it.
      if (i == s.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t len = utf8_sequence_length(s, i);
      if (len > 0) {
        out.append(s.substr(i, len));
        i += len;
      } else {
        out += kReplacement;
        i += invalid_prefix_length(s, i);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void append_number(std::string& out, double d) { append_float(out, d); }
// A float needs its own overload: 0.1f gives 0.1, while the same value widened to double would
// give 0.10000000149011612.
void append_number(std::string& out, float f) { append_float(out, f); }

// Tells whether the innermost open container has had an item yet; at least one must be open.
// Levels below kInlineDepth live as bits, 64 to a word, and deeper ones in deep_bits_.
bool Writer::has_items() const {
  const size_t level = depth_ - 1;
  if (level < kInlineDepth) return (inline_bits_[level / 64] >> (level % 64)) & 1U;
  return deep_bits_[level - kInlineDepth];
}

void Writer::set_has_items(bool b) {
  const size_t level = depth_ - 1;
  if (level < kInlineDepth) {
    const uint64_t bit = uint64_t{1} << (level % 64);
    inline_bits_[level / 64] = b ? (inline_bits_[level / 64] | bit) : (inline_bits_[level / 64] & ~bit);
  } else {
    deep_bits_[level - kInlineDepth] = b;
  }
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(2 * depth_, ' ');
}

// Runs before every key and value and places the separators. A value right after its key gets
// none, since key() already wrote the comma and the colon; nor does a value at the top level.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (has_items()) out_ += ',';
  set_has_items(true);
  if (pretty_) newline_indent();
}

void Writer::open(char c) {
  // Must come before depth_ grows, because the comma and the item mark belong to the enclosing
  // container.
  before_value();
  out_ += c;
  ++depth_;
  if (depth_ > kInlineDepth) deep_bits_.push_back(false);
  // An earlier sibling at the same depth may have left its bit set; without the reset, the first
  // item here would get a comma in front.
  set_has_items(false);
}

void Writer::close(char c) {
  // Read while the container is still the innermost one. An empty container then closes on the
  // same line, as in {}.
  const bool had_items = has_items();
  if (depth_ > kInlineDepth) deep_bits_.pop_back();
  --depth_;
  // depth_ has already been lowered, so the closing bracket is indented like the line its
  // container began on.
  if (pretty_ && had_items) newline_indent();
  out_ += c;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

// One value must follow each key. For {"a":1,"b":2} the first key marks the object as having
// items, the 1 clears after_key_, and the second key then writes the comma.
void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::null() {
  before_value();
  out_ += "null";
}
void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}
void Writer::integer(int64_t n) {
  before_value();
  // The longest 64-bit integer takes 20 characters, its sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}
void Writer::integer(uint64_t n) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}
void Writer::number(double d) {
  before_value();
  append_float(out_, d);
}
void Writer::number(float f) {
  before_value();
  append_float(out_, f);
}
void Writer::string(std::string_view s) {
  before_value();
  append_escaped(out_, s);
}

// Writes a whole tree by recursion, so it goes as deep as the value is nested. Members are written
// in stored order, duplicates included if the object holds them.
void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: null(); break;
    case Kind::Bool: boolean(v.as_bool()); break;
    case Kind::Number:
      // Keeping the three kinds apart lets 64-bit integers be written exactly instead of passing
      // through a double.
      switch (v.number_kind()) {
        case Value::NumberKind::Unsigned: integer(v.as_u64()); break;
        case Value::NumberKind::Negative: integer(v.as_i64()); break;
        case Value::NumberKind::Float: number(v.as_double()); break;
      }
      break;
    case Kind::String: string(v.as_string()); break;
    case Kind::Array:
      begin_array();
      for (const Value& item : v.items()) value(item);
      end_array();
      break;
    case Kind::Object:
      begin_object();
      for (const Member& m : v.members()) {
        key(m.key);
        value(m.value);
      }
      end_object();
      break;
  }
}

std::string to_string(const Value& v) {
  std::string out;
  Writer(out).value(v);
  return out;
}

}  // namespace qv::json
