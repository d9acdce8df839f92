// The strict JSON reader: what it refuses and where it says the fault is, how numbers are
// kept, and what becomes of repeated keys.
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace qv::json {
namespace {

TEST(JsonReader, RefusesMalformedTextWithLineAndColumn) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},  // a byte-order mark is not JSON
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"+1", "expected value at line 1 column 1"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5e309", "number out of range at line 1 column 8"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\n  \"a\": tru\n}", "expected ident at line 2 column 11"},
      {"[\n1\n2]", "expected `,` or `]` at line 3 column 1"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
  };
  for (const Case& c : cases) {
    Result<Value> v = parse(c.text);
    ASSERT_FALSE(v.ok()) << c.text;
    EXPECT_EQ(v.error(), c.error) << c.text;
  }
}

TEST(JsonReader, RefusesNestingBeyondItsDepthLimit) {
  // The brackets all stand on one line, so the reported column counts brackets. The text is
  // balanced and 200 levels deep, and the reader stops at column 129 without looking at the rest.
  // A change of the limit moves this number.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  Result<Value> v = parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error(), "recursion limit exceeded at line 1 column 129");
  const std::string fine = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(parse(fine).ok());
}

TEST(JsonReader, KeepsIntegersExactAndTellsThemFromFloats) {
  Result<Value> v = parse("[18446744073709551615, -9223372036854775808, 18446744073709551616, 5, 5.0, 5e0, -0]");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& items = v->items();
  // The first two items are the ends of the 64-bit ranges, 2^64 - 1 and -2^63. The sign decides
  // which kind holds them.
  EXPECT_EQ(items[0].number_kind(), Value::NumberKind::Unsigned);
  EXPECT_EQ(items[0].as_u64(), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(items[1].number_kind(), Value::NumberKind::Negative);
  EXPECT_EQ(items[1].as_i64(), std::numeric_limits<int64_t>::min());
  // Beyond 64 bits an integer has no exact home; it is kept as the nearest double.
  EXPECT_FALSE(items[2].is_integer());
  // 2^64 is a power of two and so exact as a double, which makes the plain comparison valid.
  EXPECT_EQ(items[2].as_double(), 18446744073709551616.0);
  // The spelling decides, not the value: 5 is an integer, while 5.0 and 5e0 are floats because of
  // the point and the exponent. By the same rule -0 is an integer and reads as 0.
  EXPECT_TRUE(items[3].is_integer());
  EXPECT_FALSE(items[4].is_integer());
  EXPECT_FALSE(items[5].is_integer());
  EXPECT_TRUE(items[6].is_integer());
  EXPECT_EQ(items[6].as_u64(), 0u);
}

TEST(JsonReader, ReadsNumbersBelowTheSmallestDoubleAsSignedZero) {
  // Too small is accepted although too large is refused: 1e-400 becomes zero, whereas 1e400 is an
  // error. In the third number the huge exponent does no harm because all its digits are zero.
  Result<Value> v = parse("[1e-400, -1e-400, 0.000e999]");
  ASSERT_TRUE(v.ok()) << v.error();
  const auto& items = v->items();
  EXPECT_EQ(items[0].as_double(), 0.0);
  // Since 0.0 == -0.0 holds, only the sign bit tells the first two results apart.
  EXPECT_FALSE(std::signbit(items[0].as_double()));
  EXPECT_TRUE(std::signbit(items[1].as_double()));
  EXPECT_EQ(items[2].as_double(), 0.0);
}

TEST(JsonReader, DecodesEscapesIntoUtf8) {
  Result<Value> v = parse(R"("a\"\\\/\b\f\n\r\t\u0001\u00e9\ud83d\ude00")");
  ASSERT_TRUE(v.ok()) << v.error();
  // The surrogate pair d83d, de00 joins into U+1F600, which is the four bytes F0 9F 98 80 at the
  // end; 00e9 becomes the two bytes C3 A9.
  EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\x01\xC3\xA9\xF0\x9F\x98\x80");
}

// A page's text cut in the middle of a surrogate pair must not cost it the whole message.
TEST(JsonReader, ReadsLoneSurrogateEscapesAsReplacementCharacters) {
  // The UTF-8 form of U+FFFD. In the last case both halves of a pair are present but in the wrong
  // order, so each gives its own replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* text;
    std::string value;
  } cases[] = {
      {R"("\ud800")", fffd},
      {R"("\udc00x")", fffd + "x"},
      {R"("a\ud83d")", "a" + fffd},
      // The escape after a lone leading surrogate is read on its own: a letter, another lead
      // that pairs with what follows, or a second lone one.
      {R"("\ud800\u0041")", fffd + "A"},
      {R"("\ud800\ud83d\ude00")", fffd + "\xF0\x9F\x98\x80"},
      {R"("\ude00\ud83d")", fffd + fffd},
  };
  for (const auto& c : cases) {
    Result<Value> v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text << ": " << v.error();
    EXPECT_EQ(v->as_string(), c.value) << c.text;
  }
}

// Copies share the string, array and object blocks; each copy keeps them alive on its own.
TEST(JsonValue, CopiesShareTheirContentAndOutliveTheOriginal) {
  // Pins the size, so a field added to Value that makes it larger fails here.
  EXPECT_EQ(sizeof(Value), 16u);
  Value copy;
  {
    Result<Value> v = parse(R"({"list":[1,"two",{"x":-3}],"s":"text that does not fit a small string"})");
    ASSERT_TRUE(v.ok());
    copy = *v;
    // Equal addresses prove that the copy shares the member list; equal contents alone would also
    // pass for a deep copy.
    EXPECT_EQ(&copy.members(), &v->members());
    Value moved = std::move(*v);
    EXPECT_TRUE(v->is_null());
    EXPECT_EQ(to_string(moved), to_string(copy));
  }
  EXPECT_EQ(to_string(copy), R"({"list":[1,"two",{"x":-3}],"s":"text that does not fit a small string"})");
  EXPECT_EQ(copy.find("list")->items()[2].find("x")->as_i64(), -3);
  // The string lives inside the object that copy is about to let go. The conditional first makes a
  // temporary Value that holds the string, so it survives the release of its parent.
  copy = copy.find("s") ? *copy.find("s") : Value();
  EXPECT_EQ(copy.as_string(), "text that does not fit a small string");
}

TEST(JsonReader, RepeatedKeysKeepTheLastUnlessAllAreAskedFor) {
  const char* text = R"({"a":1,"b":2,"a":3})";
  Result<Value> collapsed = parse(text);
  ASSERT_TRUE(collapsed.ok());
  // The surviving "a" stands where its last occurrence was, after "b", and does not take the place
  // of the first one.
  EXPECT_EQ(to_string(*collapsed), R"({"b":2,"a":3})");
  Result<Value> kept = parse(text, ParseOptions{.keep_duplicate_keys = true});
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(to_string(*kept), text);
  // With both occurrences kept, find still returns the last one, so a lookup gives the same answer
  // in either mode.
  EXPECT_EQ(kept->find("a")->as_u64(), 3u);
}

TEST(JsonReader, RecordsWhereValuesEndAndKeysClose) {
  Result<Value> v = parse("{\n  \"a\": [1, 2],\n  \"bb\": \"x\"\n}");
  ASSERT_TRUE(v.ok());
  const auto& members = v->members();
  EXPECT_EQ(members[0].key_position.line, 2u);
  EXPECT_EQ(members[0].key_position.column, 5u);
  EXPECT_EQ(members[0].value.position().line, 2u);
  EXPECT_EQ(members[0].value.position().column, 13u);
  EXPECT_EQ(members[1].value.position().column, 11u);
  EXPECT_EQ(v->position().line, 4u);
  EXPECT_EQ(v->position().column, 1u);
  EXPECT_EQ(with_position("x", v->position()), "x at line 4 column 1");
  // A default Position means that no place is known, and the message stays as it was.
  EXPECT_EQ(with_position("x", Position{}), "x");
}

TEST(JsonReader, DescribesValuesAsItsMessagesNameThem) {
  struct Case {
    const char* text;
    const char* words;
  };
  const Case cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"1.5", "floating point `1.5`"},
      {"2e0", "floating point `2.0`"},
      {R"("a\"b")", R"(string "a\"b")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const Case& c : cases) {
    Result<Value> v = parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->describe(), c.words);
  }
}

}  // namespace
}  // namespace qv::json
