// Tests of the command table's argument types: what each accepts and the reasons it refuses with.
// Test thread only.
#include "app/command_args.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "common/records/saved_playlist.h"

namespace qv {
namespace {

// Reads `text` as the JSON of one argument with reader R: its value, or "error: reason".
template <class V>
std::optional<V> value_of(Result<V> (*read)(const json::Value&), const char* text, std::string* error = nullptr) {
  // The text passes through the real JSON parser first, so a reader sees the value as parsed:
  // `1.0` reaches it as a floating point number and `-1` as a negative integer.
  Result<json::Value> parsed = json::parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  Result<V> value = read(*parsed);
  // A refusal hands its reason out through `error`, while a successful read leaves `*error` as it
  // was. A caller that reuses one string across reads has to clear it in between.
  if (!value) {
    if (error) *error = value.error();
    return std::nullopt;
  }
  return *value;
}

// The three columns follow the ends of each type. 2147483648 is one past INT32_MAX, so u64 and i64
// take it and i32 does not; -2147483649 is one below INT32_MIN and fits i64 alone. How the number
// is written counts too: `1.0` and `1e3` are whole values, yet the fraction or exponent makes them
// floating point and all three readers refuse them.
TEST(CommandArgs, IntegersAreRefusedOutsideTheirType) {
  struct Case {
    const char* json;
    bool u64;
    bool i64;
    bool i32;
  };
  const Case cases[] = {
      {"0", true, true, true},
      {"4294967295", true, true, false},
      {"2147483647", true, true, true},
      {"2147483648", true, true, false},
      {"-2147483648", false, true, true},
      {"-2147483649", false, true, false},
      {"9223372036854775807", true, true, false},
      {"9223372036854775808", true, false, false},
      {"18446744073709551615", true, false, false},
      {"18446744073709551616", false, false, false},  // beyond 64 bits: not an integer any more
      {"-1", false, true, true},
      {"1.0", false, false, false},
      {"1e3", false, false, false},
      {"\"5\"", false, false, false},
      {"true", false, false, false},
      {"null", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(value_of(arg::read_u64, c.json).has_value(), c.u64) << c.json;
    EXPECT_EQ(value_of(arg::read_i64, c.json).has_value(), c.i64) << c.json;
    EXPECT_EQ(value_of(arg::read_i32, c.json).has_value(), c.i32) << c.json;
  }
  // The loop above checks only that something was read. Comparing the extreme values themselves
  // would also catch a reader that wraps or clamps.
  EXPECT_EQ(value_of(arg::read_u64, "18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(value_of(arg::read_i32, "-2147483648"), INT32_MIN);
  std::string error;
  value_of(arg::read_i32, "2147483648", &error);
  EXPECT_EQ(error, "invalid value: integer `2147483648`, expected i32");
}

TEST(CommandArgs, NumbersBecomeTheNearestFloatAndOverflowIsRefused) {
  EXPECT_EQ(value_of(arg::read_f32, "1"), 1.0f);
  EXPECT_EQ(value_of(arg::read_f32, "0.1"), 0.1f);
  EXPECT_EQ(value_of(arg::read_f32, "-2"), -2.0f);
  // This decimal is FLT_MAX written to double precision, so narrowing it has to land exactly on
  // FLT_MAX and not be taken for an overflow.
  EXPECT_EQ(value_of(arg::read_f32, "3.4028234663852886e38"), FLT_MAX);
  EXPECT_EQ(value_of(arg::read_f32, "1e-50"), 0.0f);  // underflow is the nearest float, not an error
  std::string error;
  // 1e39 fits a double but lies above FLT_MAX, about 3.4e38. It is refused with a reason instead
  // of turning into infinity.
  EXPECT_FALSE(value_of(arg::read_f32, "1e39", &error));
  EXPECT_EQ(error, "invalid value: floating point `1e39`, expected f32");
  EXPECT_FALSE(value_of(arg::read_f32, "-1e39"));
  EXPECT_FALSE(value_of(arg::read_f32, "\"1\""));
  EXPECT_EQ(value_of(arg::read_f64, "1e300"), 1e300);
  EXPECT_EQ(value_of(arg::read_f64, "-7"), -7.0);
  EXPECT_FALSE(value_of(arg::read_f64, "null"));
}

TEST(CommandArgs, OtherTypesTakeOnlyTheirOwnJson) {
  EXPECT_EQ(value_of(arg::read_bool, "true"), true);
  EXPECT_FALSE(value_of(arg::read_bool, "1"));
  EXPECT_FALSE(value_of(arg::read_bool, "\"true\""));
  EXPECT_EQ(value_of(arg::read_string, "\"a\""), "a");
  EXPECT_FALSE(value_of(arg::read_string, "null"));
  // There are two optionals here: the outer one says whether the read succeeded, the inner one is
  // the argument. `null` is a successful read of an empty argument, so `.value()` opens the outer
  // layer before the comparison.
  EXPECT_EQ(value_of(arg::read_optional_string, "null").value(), std::nullopt);
  EXPECT_EQ(value_of(arg::read_optional_string, "\"x\"").value(), "x");
  EXPECT_FALSE(value_of(arg::read_optional_string, "5"));
  EXPECT_EQ(value_of(arg::read_optional_i64, "-3").value(), -3);
  EXPECT_EQ(value_of(arg::read_optional_i64, "null").value(), std::nullopt);
  EXPECT_FALSE(value_of(arg::read_optional_i64, "1.5"));
  EXPECT_EQ(value_of(arg::read_i64_list, "[3,-1,2]"), (std::vector<int64_t>{3, -1, 2}));
  EXPECT_EQ(value_of(arg::read_i64_list, "[]"), std::vector<int64_t>());
  // One bad element refuses the whole list; the integers read before it are not returned.
  EXPECT_FALSE(value_of(arg::read_i64_list, "[1,null]"));
  EXPECT_FALSE(value_of(arg::read_i64_list, "{}"));
  EXPECT_EQ(value_of(arg::read_string_list, R"(["b","a"])"), (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(value_of(arg::read_string_list, R"("a")"));
}

// Every list argument is bounded before its elements are read: an array of the wrong elements
// is refused for its length when it is too long, for its first element otherwise.
TEST(CommandArgs, ListsPastTheirBoundAreRefusedBeforeTheirElements) {
  const auto array_of = [](size_t n, const char* element) {
    std::string text = "[";
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) text += ',';
      text += element;
    }
    return text + "]";
  };
  // The reason gives the length found, 100001, which is one past the bound, so the rows below sit
  // on both sides of the limit.
  const std::string too_long = "invalid length 100001, expected a sequence of at most 100000 elements";
  struct Case {
    std::string json;
    std::string i64_list;  // the reason, or "" when read
    std::string string_list;
    std::string entries;
  };
  const Case cases[] = {
      {array_of(100000, "0"), "", "invalid type: integer `0`, expected a string",
       "invalid type: integer `0`, expected struct SavedPlaylistEntry"},
      {array_of(100001, "0"), too_long, too_long, too_long},
      {array_of(100001, "\"a\""), too_long, too_long, too_long},
  };
  // With 100000 zeros the length is allowed, so the integer list is read and the other two readers
  // fail on their first element. With one more, all three give the length reason, even the string
  // reader on an array of proper strings.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(value_of(arg::read_i64_list, c.json.c_str(), &error).has_value(), c.i64_list.empty());
    EXPECT_EQ(error, c.i64_list);
    // Without the clear, the reason left by the reader before, which has the same text in the
    // too-long rows, could stand in for the one expected here.
    error.clear();
    EXPECT_FALSE(value_of(arg::read_string_list, c.json.c_str(), &error));
    EXPECT_EQ(error, c.string_list);
    error.clear();
    EXPECT_FALSE(value_of(arg::read_argument<std::vector<SavedPlaylistEntry>>, c.json.c_str(), &error));
    EXPECT_EQ(error, c.entries);
  }
}

TEST(CommandArgs, OptionalArgumentsMayBeLeftOutRequiredOnesMayNot) {
  // The two ways to leave an optional argument out are both covered: `title` is present as null,
  // `defaultPath` is absent.
  const json::Value args = *json::parse(R"({"title":null,"deck":2})");
  EXPECT_EQ(*arg::decode(arg::OptStr{"defaultPath"}, args, "pick_folder_dialog"), std::nullopt);
  EXPECT_EQ(*arg::decode(arg::OptStr{"title"}, args, "pick_folder_dialog"), std::nullopt);
  EXPECT_EQ(*arg::decode(arg::U64{"deck"}, args, "deck_seek"), 2u);
  auto missing = arg::decode(arg::U64{"targetFrame"}, args, "deck_seek");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `targetFrame` for command `deck_seek`: command deck_seek missing required key targetFrame");
}

}  // namespace
}  // namespace qv
