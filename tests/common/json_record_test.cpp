// The record-reading helper: typed value readers with their ranges, the object and array
// forms of a small record, the two sources (text and value), and the command argument texts.
#include "common/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::json {
namespace {

// The show overloads print a result in a form the tables can compare. They must stay above
// read_shown: for built-in types a template finds only the functions declared before it. Strings
// are quoted, so the text "none" cannot be mistaken for an empty optional.
std::string show(const std::string& s) { return "\"" + s + "\""; }
std::string show(bool b) { return b ? "true" : "false"; }
std::string show(float f) {
  std::string out;
  append_number(out, f);
  return out;
}
std::string show(double d) {
  std::string out;
  append_number(out, d);
  return out;
}
// Takes the integer types. Where a plain overload fits equally well, as for bool or double, the
// language prefers it to this template.
template <class Int>
std::string show(Int n) {
  return std::to_string(n);
}
std::string show(const std::optional<std::string>& s) { return s ? show(*s) : "none"; }
std::string show(const std::vector<uint8_t>& list) {
  std::string out = "[";
  // The size is 1 while out holds only the opening bracket, so the first item gets no comma.
  // to_string promotes a uint8_t to int and prints a number, not a character.
  for (uint8_t n : list) out += (out.size() > 1 ? "," : "") + std::to_string(n);
  return out + "]";
}

// Reads `text` as a T from a value and shows the result or the refusal.
template <class T>
std::string read_shown(std::string_view text) {
  Result<Value> v = parse(text);
  // The prefix keeps malformed test text apart from a refusal by the reader under test.
  if (!v) return "parse: " + v.error();
  Result<T> r = read_as<T>(Source::Value, *v);
  return r ? show(*r) : r.error();
}

TEST(JsonValueReaders, AcceptOnlyTheirKindWithinRange) {
  struct Case {
    const char* text;
    // Points at read_shown for one target type, which lets rows of different types share a table.
    std::string (*read)(std::string_view);
    const char* outcome;
  };
  // "Invalid value" means the right kind but out of range, and "invalid type" means the wrong
  // kind. So 256 is an invalid value for u8, while 1.0 is an invalid type although it is whole.
  // The other direction is open: 3 reads as the float 3.0. 18446744073709551616 is refused for u64
  // as a floating point, because the parser could keep it only as a double.
  const Case cases[] = {
      {"255", read_shown<uint8_t>, "255"},
      {"256", read_shown<uint8_t>, "invalid value: integer `256`, expected u8"},
      {"-1", read_shown<uint8_t>, "invalid value: integer `-1`, expected u8"},
      {"1.0", read_shown<uint8_t>, "invalid type: floating point `1.0`, expected u8"},
      {"4294967295", read_shown<uint32_t>, "4294967295"},
      {"4294967296", read_shown<uint32_t>, "invalid value: integer `4294967296`, expected u32"},
      {"1e2", read_shown<uint32_t>, "invalid type: floating point `100.0`, expected u32"},
      {"\"7\"", read_shown<uint32_t>, "invalid type: string \"7\", expected u32"},
      {"null", read_shown<uint32_t>, "invalid type: null, expected u32"},
      {"18446744073709551615", read_shown<uint64_t>, "18446744073709551615"},
      {"18446744073709551616", read_shown<uint64_t>,
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {"-2147483648", read_shown<int32_t>, "-2147483648"},
      {"2147483648", read_shown<int32_t>, "invalid value: integer `2147483648`, expected i32"},
      {"-2147483649", read_shown<int32_t>, "invalid value: integer `-2147483649`, expected i32"},
      {"9223372036854775807", read_shown<int64_t>, "9223372036854775807"},
      {"9223372036854775808", read_shown<int64_t>, "invalid value: integer `9223372036854775808`, expected i64"},
      {"-13.27", read_shown<float>, "-13.27"},
      {"3", read_shown<float>, "3.0"},
      {"1e39", read_shown<float>, "invalid value: floating point `1e39`, expected f32"},
      {"true", read_shown<float>, "invalid type: boolean `true`, expected f32"},
      {"200", read_shown<double>, "200.0"},
      {"-1e-400", read_shown<double>, "-0.0"},
      {"null", read_shown<double>, "invalid type: null, expected f64"},
      {"\"x\"", read_shown<std::string>, "\"x\""},
      {"null", read_shown<std::string>, "invalid type: null, expected a string"},
      {"5", read_shown<std::string>, "invalid type: integer `5`, expected a string"},
      {"null", read_shown<std::optional<std::string>>, "none"},
      {"\"p\"", read_shown<std::optional<std::string>>, "\"p\""},
      {"false", read_shown<std::optional<std::string>>, "invalid type: boolean `false`, expected a string"},
      {"false", read_shown<bool>, "false"},
      {"0", read_shown<bool>, "invalid type: integer `0`, expected a boolean"},
      {"[1,2]", read_shown<std::vector<uint8_t>>, "[1,2]"},
      {"[1,300]", read_shown<std::vector<uint8_t>>, "invalid value: integer `300`, expected u8"},
      {"{}", read_shown<std::vector<uint8_t>>, "invalid type: map, expected a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.read(c.text), c.outcome) << c.text;
}

// A small record: two required keys, one optional with a default, an optional value.
struct Knob {
  std::string name;
  uint8_t channel = 0;
  double gain = 1.0;
  // Stays empty both when the key is absent and when its value is null.
  std::optional<std::string> note;
};
// The order here is also the order of the array form: ["fx",3] fills name and then channel. Moving
// an entry changes which arrays are accepted. Entries without Need::Optional are the ones whose
// absence is refused.
constexpr Field<Knob> kKnobFields[] = {
    field<&Knob::name>("name"),
    field<&Knob::channel>("channel"),
    field<&Knob::gain>("gain", Need::Optional),
    field<&Knob::note>("note", Need::Optional),
};
constexpr RecordLayout<Knob> kKnob{"Knob", kKnobFields, 2};

std::string read_knob(std::string_view text, Source source, Forms forms = Forms::ObjectOrArray) {
  // Repeated keys are kept only for the text source, which has to report them. Collapsed by the
  // parser, they would leave no duplicate to refuse.
  Result<Value> v = parse(text, ParseOptions{.keep_duplicate_keys = source == Source::Text});
  if (!v) return "parse: " + v.error();
  Result<Knob> k = read_record(source, *v, kKnob, forms);
  if (!k) return k.error();
  // Joins all four fields, so one comparison also covers the defaults: "fx/3/1.0/none" has the
  // default gain and no note.
  return k->name + "/" + std::to_string(k->channel) + "/" + show(k->gain) + "/" + show(k->note);
}

// Each text is read from both sources. The refusals differ only in the position that the text
// source adds, except for a repeated key, which the value source accepts and the text source
// refuses. For channel 256 the position is column 26, the last digit of the number; for a missing
// field it is the closing brace. Unknown keys are skipped and names are case-sensitive, so "Name"
// does not count as name.
TEST(JsonRecordReader, ReadsObjectsInAnyOrderAndArraysByPosition) {
  struct Case {
    const char* text;
    const char* from_value;
    const char* from_text;
  };
  const Case cases[] = {
      {R"({"channel":3,"name":"fx"})", "fx/3/1.0/none", "fx/3/1.0/none"},
      {R"({"name":"fx","extra":{"deep":[1,{"x":null}]},"channel":3,"note":"n","gain":2})", "fx/3/2.0/\"n\"",
       "fx/3/2.0/\"n\""},
      {R"({"Name":"fx","channel":3})", "missing field `name`", "missing field `name` at line 1 column 25"},
      {"{}", "missing field `name`", "missing field `name` at line 1 column 2"},
      {"{\"name\":\"a\",\n\"name\":\"b\",\"channel\":1}", "b/1/1.0/none", "duplicate field `name` at line 2 column 6"},
      {R"({"name":"fx","channel":256})", "invalid value: integer `256`, expected u8",
       "invalid value: integer `256`, expected u8 at line 1 column 26"},
      // The first refusal in member order wins over a missing key.
      {R"({"gain":"loud"})", "invalid type: string \"loud\", expected f64",
       "invalid type: string \"loud\", expected f64 at line 1 column 14"},
      {R"(["fx",3])", "fx/3/1.0/none", "fx/3/1.0/none"},
      {R"(["fx",3,0.5,null])", "fx/3/0.5/none", "fx/3/0.5/none"},
      {R"(["fx"])", "invalid length 1, expected struct Knob with 4 elements",
       "invalid length 1, expected struct Knob with 4 elements at line 1 column 6"},
      {R"(["fx",3,0.5,null,1])", "invalid length 5, expected struct Knob with 4 elements",
       "invalid length 5, expected struct Knob with 4 elements at line 1 column 19"},
      {R"([3,"fx"])", "invalid type: integer `3`, expected a string",
       "invalid type: integer `3`, expected a string at line 1 column 2"},
      {R"("fx")", "invalid type: string \"fx\", expected struct Knob",
       "invalid type: string \"fx\", expected struct Knob at line 1 column 4"},
      {"null", "invalid type: null, expected struct Knob", "invalid type: null, expected struct Knob at line 1 column 4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_knob(c.text, Source::Value), c.from_value) << c.text;
    EXPECT_EQ(read_knob(c.text, Source::Text), c.from_text) << c.text;
  }
}

TEST(JsonRecordReader, ObjectOnlyRefusesTheArrayForm) {
  // Column 8 is the closing bracket: the array is refused as a whole, although the same text is
  // accepted when both forms are allowed.
  EXPECT_EQ(read_knob(R"(["fx",3])", Source::Text, Forms::ObjectOnly),
            "invalid type: sequence, expected struct Knob at line 1 column 8");
  EXPECT_EQ(read_knob(R"({"name":"fx","channel":3})", Source::Text, Forms::ObjectOnly), "fx/3/1.0/none");
}

TEST(JsonRecordReader, ValueSourceTakesTheLastOfRepeatedKeysEvenWhenAllAreKept) {
  // A value that still holds every occurrence: the earlier, ill-typed one is never read.
  Result<Value> v = parse(R"({"name":5,"channel":1,"name":"late"})", ParseOptions{.keep_duplicate_keys = true});
  ASSERT_TRUE(v.ok());
  // Under Source::Text the same members would be refused at the first name, since 5 is not a
  // string.
  Result<Knob> k = read_record(Source::Value, *v, kKnob);
  ASSERT_TRUE(k.ok()) << k.error();
  EXPECT_EQ(k->name, "late");
}

TEST(JsonRecordReader, RefusedRecordLeavesTheTargetUntouched) {
  Knob knob{"kept", 9, 0.25, "n"};
  // The bad member comes last on purpose for this check: name and channel are valid and read
  // first, so a reader that wrote straight into the target would already have changed both when
  // gain fails.
  Result<Value> v = parse(R"({"name":"new","channel":1,"gain":null})");
  ASSERT_TRUE(v.ok());
  EXPECT_FALSE(read_record(Source::Value, *v, kKnob, knob).ok());
  EXPECT_EQ(knob.name, "kept");
  EXPECT_EQ(knob.channel, 9);
  EXPECT_EQ(knob.gain, 0.25);
}

TEST(CommandArguments, MissingAndIllTypedArgumentsUseTheBridgeTexts) {
  Result<Value> args = parse(R"({"deck":1})");
  ASSERT_TRUE(args.ok());
  // The result is a pointer and not a copy, so args has to stay alive while it is used.
  Result<const Value*> deck = find_argument(*args, "deck", "deck_seek");
  ASSERT_TRUE(deck.ok());
  EXPECT_EQ((*deck)->as_u64(), 1u);
  Result<const Value*> frame = find_argument(*args, "targetFrame", "deck_seek");
  ASSERT_FALSE(frame.ok());
  // The message names the key and the command twice, once in the common opening and once in the
  // reason.
  EXPECT_EQ(frame.error(),
            "invalid args `targetFrame` for command `deck_seek`: command deck_seek missing required key targetFrame");
  // A refusal from a value reader gets the same opening as a missing key, with the reader's text
  // as the reason after the colon.
  EXPECT_EQ(argument_error("deck", "deck_seek", "invalid type: floating point `1.5`, expected u64").message,
            "invalid args `deck` for command `deck_seek`: invalid type: floating point `1.5`, expected u64");
}

}  // namespace
}  // namespace qv::json
