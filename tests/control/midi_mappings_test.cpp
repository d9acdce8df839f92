// Mapping rules, MIDI learn and the mapping file, on a temporary data folder.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "control/midi_mappings.h"
#include "temp_dir.h"

namespace qv {
namespace {

// Binary mode keeps the bytes as they are for exact comparison. A missing file reads as an empty
// text, so tests check existence separately.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes on return, so a load that follows sees the whole
// text.
void write_text(const std::filesystem::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The compact one-line form of a rule, used by same_rules to compare: a field that the serializer
// left out would not be compared.
std::string rule_json(const MidiMappingRule& rule) {
  std::string out;
  serialize_midi_mapping_rule(rule, out);
  return out;
}

// Order counts: the same rules in another order are not the same list.
bool same_rules(const std::vector<MidiMappingRule>& a, const std::vector<MidiMappingRule>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (rule_json(a[i]) != rule_json(b[i])) return false;
  }
  return true;
}

// Each test starts with the default rules, a learn record without a key and a folder of its own.
// Tests set last.key directly in place of a received message.
struct Learning : ::testing::Test {
  MappingRules rules;
  LastMidiMessage last;
  test::TempDir dir;
  Learning() { rules.list = default_midi_mapping(); }
};

// Where a refusal says the refused file is kept.
std::filesystem::path kept_as(const std::string& refusal) {
  // The path runs from the marker to the end of the text, so the refusal must end with it. Without
  // the marker the check fails and an empty path is returned; ASSERT cannot be used in a function
  // that returns a value.
  const std::string marker = "it is kept as ";
  const size_t at = refusal.find(marker);
  EXPECT_NE(at, std::string::npos) << refusal;
  return at == std::string::npos ? std::filesystem::path() : std::filesystem::path(refusal.substr(at + marker.size()));
}

// Counts only files directly in the folder whose last extension is .bad; each match adds 1.
size_t bad_files(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".bad";
  return n;
}

TEST_F(Learning, BindWithoutAnyMessageAnswersTheErrorAndChangesNothing) {
  Result<MidiMappingRule> r = bind_learned_midi_rule(rules, last, "deck 1 cue", false, dir.path() / "m.json");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No MIDI control movement detected yet \u2014 move a knob, fader, or pad first.");
  EXPECT_TRUE(same_rules(rules.list, default_midi_mapping()));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "m.json"));
}

TEST_F(Learning, BindReplacesTheKeysRuleAndSavesTheWholeList) {
  last.key = MidiKey{0, 0x90, 11};
  // The folder does not exist yet, so the save has to create it.
  const std::filesystem::path file = dir.path() / "new folder" / "midi_mappings.json";
  Result<MidiMappingRule> r = bind_learned_midi_rule(rules, last, "  deck 1 cue  ", false, file);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(rule_json(*r), R"({"channel":0,"status_kind":144,"data1":11,"script":"deck 1 cue","is_continuous":false})");
  ASSERT_EQ(rules.list.size(), 7u);  // the default of that key went, the new rule is last
  EXPECT_EQ(rule_json(rules.list.back()), rule_json(*r));
  // The rules that were not replaced stay ahead of the new one.
  EXPECT_EQ(rules.list.front().channel, 1);

  const std::string text = read_text(file);
  // The file is indented by two spaces and ends at the bracket without a newline, unlike the
  // compact form of a single rule. Parsing it must give the same list back.
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"channel\": 1,\n    \"status_kind\": 144,")) << text;
  EXPECT_TRUE(text.ends_with("\"is_continuous\": false\n  }\n]")) << text;
  Result<std::vector<MidiMappingRule>> back = parse_midi_mappings(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(same_rules(*back, rules.list));

  // The same key again leaves one rule for it; the record itself is never emptied.
  ASSERT_TRUE(bind_learned_midi_rule(rules, last, "   ", true, std::nullopt));
  // Without a path the bind changes only the list. A script of spaces is trimmed to an empty one
  // and still counts as the key's rule, so the earlier one is replaced and the size stays at 7.
  EXPECT_EQ(rules.list.size(), 7u);
  EXPECT_EQ(rules.list.back().script, "");
  EXPECT_TRUE(read_last_learned_midi(last).has_value());
}

TEST_F(Learning, ABindThatCannotBeSavedIsAnErrorAndChangesNothing) {
  last.key = MidiKey{3, 0xB0, 7};
  const std::string before = midi_mappings_text(rules.list);
  // A regular file where the folder should be: the folder cannot be made.
  write_text(dir.path() / "blocked", "x");
  Result<MidiMappingRule> r = bind_learned_midi_rule(rules, last, "master_volume", true, dir.path() / "blocked" / "m.json");
  ASSERT_FALSE(r);
  // rfind from position 0 tests for a prefix; the reason that follows is left open.
  EXPECT_EQ(r.error().rfind("The MIDI mapping could not be saved: ", 0), 0u) << r.error();
  // The list in memory must not hold a rule that the file lacks, or the binding would work now and
  // be gone after the next load.
  EXPECT_EQ(midi_mappings_text(rules.list), before);
}

TEST(MappingFile, LoadingIsAllOrNothing) {
  const MidiMappingRule crossfader{6, 176, 31, "crossfader", true};
  struct Case {
    std::string text;
    std::vector<MidiMappingRule> expected;
  };
  const std::vector<MidiMappingRule> defaults = default_midi_mapping();
  // A rule may be an array of five values or an object, whose unknown keys are ignored. Missing or
  // repeated keys, 300 for data1, a fraction, invalid UTF-8, a trailing comma or text after the
  // list refuse the whole file: in the case ending in 5, even the valid first rule is not kept.
  // Channel 16 and status kind 145 load as they stand.
  const Case cases[] = {
      {R"([[6,176,31,"crossfader",true]])", {crossfader}},
      {R"( [{"is_continuous":true,"script":"crossfader","data1":31,"status_kind":176,"channel":6,"note":"x"}] )",
       {crossfader}},
      {R"([{"channel":16,"status_kind":145,"data1":1,"script":"","is_continuous":false}])",
       {{16, 145, 1, "", false}}},
      {"[]", defaults},
      {R"([{"channel":6,"status_kind":176,"data1":31,"script":"crossfader"}])", defaults},
      {R"([{"channel":6,"status_kind":176,"data1":300,"script":"crossfader","is_continuous":true}])", defaults},
      {R"([{"channel":6,"channel":6,"status_kind":176,"data1":31,"script":"x","is_continuous":true}])", defaults},
      {R"([[6,176,31,"crossfader"]])", defaults},
      {R"([[6,176,31,"crossfader",true,1]])", defaults},
      {R"([[6,176,31.5,"crossfader",true]])", defaults},
      {R"([[6,176,31,"crossfader",true], 5])", defaults},
      {R"([[6,176,31,"crossfader",true]] x)", defaults},
      {R"({"channel":6})", defaults},
      {"[[6,176,31,\"\xff\",true]]", defaults},
      {R"([[6,176,31,"crossfader",true],])", defaults},
      {"\xEF\xBB\xBF" R"([[6,176,31,"crossfader",true]])", {crossfader}},  // a byte-order mark
      {"\xEF\xBB\xBF", defaults},
  };
  test::TempDir dir;
  size_t refused = 0;
  const std::filesystem::path file = dir.path() / "midi_mappings.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_text(file, c.text);
    MappingRules rules;
    // The list starts as the defaults, so a load that leaves it alone gives the expected defaults.
    rules.list = default_midi_mapping();
    const std::optional<std::string> refusal = load_midi_mappings(rules, file);
    EXPECT_TRUE(same_rules(rules.list, c.expected));
    // A refused file is kept aside whole, beside every one refused before it; a file that loaded
    // (or held no rule) stays.
    if (refusal) {
      // The refused file is moved, not copied: the original name is free afterwards and the text
      // is found at the path named in the refusal.
      ++refused;
      EXPECT_FALSE(std::filesystem::exists(file));
      EXPECT_EQ(read_text(kept_as(*refusal)), c.text);
    } else {
      EXPECT_EQ(read_text(file), c.text);
    }
    // A refusal is expected exactly where the defaults stay, except for "[]", which is a valid
    // list that holds no rule and so keeps the defaults without being moved.
    EXPECT_EQ(refusal.has_value(), c.text != "[]" && same_rules(c.expected, defaults));
  }
  // All cases use the same file name, so fewer .bad files than refusals would mean that one had
  // overwritten another.
  EXPECT_EQ(bad_files(dir.path()), refused);
  MappingRules rules;
  rules.list = default_midi_mapping();
  // A missing file is no refusal, and the defaults stay.
  EXPECT_EQ(load_midi_mappings(rules, dir.path() / "missing.json"), std::nullopt);
  EXPECT_TRUE(same_rules(rules.list, defaults));
}

TEST_F(Learning, AScriptLongerThanALineIsNotBound) {
  last.key = MidiKey{0, 0x90, 20};
  // No path is given, so the error can only come from the length check and not from a failed save.
  Result<MidiMappingRule> bound = bind_learned_midi_rule(rules, last, std::string(5000, 'x'), false, std::nullopt);
  ASSERT_FALSE(bound.ok());
  EXPECT_EQ(bound.error(), "QuorScript too long (at most 4096 bytes)");
  EXPECT_TRUE(same_rules(rules.list, default_midi_mapping()));
}

TEST_F(Learning, ARefusedFileSurvivesTheNextSaveAndTheNextRefusal) {
  const std::filesystem::path file = dir.path() / "midi_mappings.json";
  // The comma after the only rule is what gets this otherwise valid file refused.
  const std::string users = R"([{"channel":2,"status_kind":144,"data1":40,"script":"deck 3 play","is_continuous":false},])";
  write_text(file, users);
  const std::optional<std::string> refusal = load_midi_mappings(rules, file);
  ASSERT_TRUE(refusal);
  const std::filesystem::path first = kept_as(*refusal);
  EXPECT_TRUE(first.filename().string().starts_with("midi_mappings.json.")) << *refusal;
  EXPECT_TRUE(first.filename().string().ends_with(".bad")) << *refusal;
  last.key = MidiKey{0, 0x90, 20};
  // The save writes to the original name, which the refusal left free, so the user's text under
  // its .bad name must be untouched.
  ASSERT_TRUE(bind_learned_midi_rule(rules, last, "deck 1 sync", false, file).ok());
  EXPECT_EQ(read_text(first), users);
  EXPECT_NE(read_text(file).find("deck 1 sync"), std::string::npos);

  // A second refused file, within the same second, is kept under a name of its own.
  write_text(file, "[oops");
  const std::optional<std::string> again = load_midi_mappings(rules, file);
  ASSERT_TRUE(again);
  // The time alone cannot tell the two apart, so a name already taken must lead to another one;
  // otherwise the user's first file would be lost here.
  EXPECT_NE(kept_as(*again), first);
  EXPECT_EQ(read_text(kept_as(*again)), "[oops");
  EXPECT_EQ(read_text(first), users);
}

}  // namespace
}  // namespace qv
