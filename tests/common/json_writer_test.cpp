// The JSON writer's rules: number forms at each width, string escaping and repair of invalid
// UTF-8, and the compact and pretty layouts.
#include "common/json.h"
#include "non_finite.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <optional>
#include <string>
#include <vector>

namespace qv::json {
namespace {

using test::kInf;
using test::kNaN;

TEST(JsonWriter, WritesDoublesAsShortestTextWithWholeValuesKeepingOneDecimal) {
  struct Case {
    double in;
    const char* text;
  };
  const Case cases[] = {
      {120.0, "120.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-13.27, "-13.27"},
      {128.0, "128.0"},
      // Plain notation from 1e-5 up to 1e16 (excluded), a whole value with ".0" wherever
      // it is plain; the exponent form outside it, without "+" or leading zeros.
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {-9007199254740993.0, "-9007199254740992.0"},  // the nearest double, all 16 digits plain
      {1e16, "1e16"},
      {-2.5e20, "-2.5e20"},
      {1e21, "1e21"},
      {123456.789, "123456.789"},
      {0.00001, "0.00001"},
      {-0.000012345, "-0.000012345"},
      {9.99e-6, "9.99e-6"},
      {1.5e-7, "1.5e-7"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {kNaN, "null"},
      {kInf, "null"},
      {-kInf, "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_number(out, c.in);
    EXPECT_EQ(out, c.text) << c.in;
  }
}

TEST(JsonWriter, WritesFloatsAtTheirOwnWidth) {
  struct Case {
    float in;
    const char* text;
  };
  // A 32-bit -13.27 widened to double reads -13.270000457763672; the float's own shortest
  // text is what must be written.
  const Case cases[] = {
      {-13.27f, "-13.27"},
      {-14.0f, "-14.0"},
      {0.1f, "0.1"},
      {16777216.0f, "16777216.0"},
      {100000.0f, "100000.0"},
      {1e15f, "1000000000000000.0"},  // the float nearest 1e15 reads back from "1e15" at 32 bits
      {1e16f, "1e16"},
      {0.00001f, "0.00001"},
      {1.5e-7f, "1.5e-7"},
      {-0.0f, "-0.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {-std::numeric_limits<float>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    std::string out;
    append_number(out, c.in);
    EXPECT_EQ(out, c.text) << c.in;
  }
}

TEST(JsonWriter, WrittenDoublesReadBackToTheSameBits) {
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string out;
    append_number(out, d);
    Result<Value> back = parse(out);
    ASSERT_TRUE(back.ok()) << out;
    const double read = back->as_double();
    EXPECT_EQ(std::memcmp(&read, &d, sizeof d), 0) << out;
  }
}

// Random bit patterns rarely land in the plain range, where digits are shifted around the
// point; these values are drawn across it and both of its edges, at both widths.
TEST(JsonWriter, PlainAndExponentTextsReadBackAtBothWidths) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  for (int i = 0; i < 20000; ++i) {
    const int exponent = static_cast<int>(rng() % 26) - 8;  // 1e-8 .. 1e17
    const double d = (i % 2 ? -1.0 : 1.0) * mantissa(rng) * std::pow(10.0, exponent);
    const float f = static_cast<float>(d);
    std::string text_d;
    std::string text_f;
    append_number(text_d, d);
    append_number(text_f, f);
    // Values within a hair of an edge may round across it at 32 bits; they may take either form.
    const double m = std::abs(d);
    const bool plain = m >= 1.001e-5 && m < 0.999e16;
    const bool beyond = m < 0.999e-5 || m >= 1.001e16;
    for (const std::string* text : {&text_d, &text_f}) {
      const bool exponent_form = text->find('e') != std::string::npos;
      if (plain) {
        EXPECT_FALSE(exponent_form) << *text;
      }
      if (beyond) {
        EXPECT_TRUE(exponent_form) << *text;
      }
      EXPECT_TRUE(exponent_form || text->find('.') != std::string::npos) << *text;
      EXPECT_EQ(text->find('+'), std::string::npos) << *text;
    }
    Result<Value> back_d = parse(text_d);
    Result<Value> back_f = parse(text_f);
    ASSERT_TRUE(back_d.ok() && back_f.ok()) << text_d << ' ' << text_f;
    EXPECT_EQ(back_d->as_double(), d) << text_d;
    EXPECT_EQ(static_cast<float>(back_f->as_double()), f) << text_f;
  }
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string in;
    const char* text;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"C:\\Music\\\"Live\".mp3", R"("C:\\Music\\\"Live\".mp3")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f/<>", "\"\x7f/<>\""},                                  // DEL and slash stay raw
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // é € 😀
      {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},                          // U+2028 raw as well
  };
  for (const Case& c : cases) {
    std::string out;
    append_escaped(out, c.in);
    EXPECT_EQ(out, c.text);
  }
}

TEST(JsonWriter, ReplacesEachInvalidUtf8SequenceWithOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in;
    std::string text;
  };
  const Case cases[] = {
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xE2\x82", fffd},                      // truncated three-byte sequence at the end
      {"\xE2\x82" "A", fffd + "A"},            // truncated in the middle
      {"\xC0\xAF", fffd + fffd},               // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},    // encoded surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"ok\xC3\xA9", "ok\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.text);
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.text);
    std::string out;
    append_escaped(out, c.in);
    EXPECT_EQ(out, "\"" + c.text + "\"");
  }
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.field("id", int64_t{-7});
  w.field("n", uint64_t{18446744073709551615u});
  w.field("on", true);
  w.field("none", std::optional<std::string>{});
  w.key("list");
  w.begin_array();
  w.integer(uint8_t{255});
  w.number(2.5f);
  w.string("x");
  w.end_array();
  w.key("empty");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(out, R"({"id":-7,"n":18446744073709551615,"on":true,"none":null,"list":[255,2.5,"x"],"empty":{}})");
}

TEST(JsonWriter, PrettyLayoutIndentsTwoSpacesWithoutAFinalNewline) {
  std::string out;
  Writer w(out, /*pretty=*/true);
  w.begin_object();
  w.field("version", uint32_t{1});
  w.key("entries");
  w.begin_array();
  w.end_array();
  w.key("meta");
  w.begin_object();
  w.end_object();
  w.key("list");
  w.begin_array();
  w.number(128.0);
  w.begin_object();
  w.field("k", std::optional<std::string>("v"));
  w.end_object();
  w.end_array();
  w.end_object();
  EXPECT_EQ(out,
            "{\n"
            "  \"version\": 1,\n"
            "  \"entries\": [],\n"
            "  \"meta\": {},\n"
            "  \"list\": [\n"
            "    128.0,\n"
            "    {\n"
            "      \"k\": \"v\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, NestsDeeperThanItsInlineLevels) {
  // 300 levels spill past the writer's inline bookkeeping; the text must still close right.
  std::string out;
  Writer w(out);
  for (int i = 0; i < 300; ++i) {
    w.begin_array();
    w.integer(int64_t{i});
  }
  for (int i = 0; i < 300; ++i) w.end_array();
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += (i == 0 ? "[" : ",[") + std::to_string(i);
  expected += std::string(300, ']');
  EXPECT_EQ(out, expected);
}

TEST(JsonWriter, AppendListWritesRecordsBetweenBrackets) {
  const std::vector<int> none;
  const std::vector<int> two = {1, 2};
  const auto write_one = [](int n, std::string& out) { out += "{\"n\":" + std::to_string(n) + "}"; };
  std::string out;
  append_list(out, none, write_one);
  EXPECT_EQ(out, "[]");
  out.clear();
  append_list(out, two, write_one);
  EXPECT_EQ(out, R"([{"n":1},{"n":2}])");
}

}  // namespace
}  // namespace qv::json
