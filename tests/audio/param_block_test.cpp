/*
 * Pins down the numbering of the parameter block, its default values and the lookup from JSON
 * names to element indices. Globals start at element 0, the four decks at 256 with 256 elements
 * each, and the two effect units at 1280 and 1344. The name tests walk the published name tables
 * and feed each entry back through the matching parser, so table and parser are held to the same
 * index.
 */
#include "audio/param_block.h"

#include <gtest/gtest.h>

#include <map>

#include "common/json.h"

namespace qv {
namespace {

// Takes valid JSON only, since the parse result is unwrapped without a check. Texts that are wrong
// for a name lookup must still be well-formed JSON.
json::Value parsed(std::string_view text) { return json::parse(text).value(); }

TEST(ParamBlock, FreshBlockHoldsExactlyTheDefaults) {
  auto block = make_param_block();
  // Every element that is not listed here must be 0.0.
  std::map<size_t, float> expected = {
      {0, 0.85f}, {2, 0.7f}, {4, 0.25f}, {5, 0.35f}, {6, 0.75f}, {9, 1.0f}, {10, 128.0f},
      {11, 0.8f}, {12, 0.5f}, {13, -10.0f}, {19, 1.0f}, {20, 1.0f},
      {1280 + 1, 0.45f}, {1280 + 2, 0.5f}, {1280 + 3, 1.0f}, {1280 + 5, 1.0f}, {1280 + 6, 0.55f},
      {1280 + 8, 2.0f}, {1280 + 9, 0.45f}, {1280 + 11, 3.0f}, {1280 + 12, 0.35f},
      {1344 + 1, 0.45f}, {1344 + 2, 0.5f}, {1344 + 3, 2.0f}, {1344 + 5, 1.0f}, {1344 + 6, 0.55f},
      {1344 + 8, 2.0f}, {1344 + 9, 0.45f}, {1344 + 11, 3.0f}, {1344 + 12, 0.35f},
  };
  for (size_t d = 0; d < 4; ++d) {
    // Deck 0 starts at 256, after the globals, and deck 3 at 1024.
    const size_t base = 256 * (d + 1);
    const std::map<size_t, float> deck = {
        {7, 0.08f}, {8, 1.0f}, {10, 1.0f}, {11, 0.02f}, {12, 0.35f}, {13, 0.5f}, {14, 1.0f},
        {16, 0.5f}, {17, 0.5f}, {18, 0.5f}, {20, 1.0f}, {23, 1.0f}, {24, 1.0f},
        {32, 1.0f}, {33, 1.0f}, {34, 1.0f}, {35, 1.0f}, {36, 1.0f}, {42, 31.0f},
    };
    for (auto [k, v] : deck) expected[base + k] = v;
  }
  // These are the defaults in which the decks differ, so they are added after the shared ones.
  // Each is the deck's base plus the parameter index: 512 + 21 = 533 for deck 1's assign, 1024 +
  // 21 = 1045 for deck 3's.
  expected[259] = 1.0f;   // deck 0 MasterDeckFlag
  expected[533] = 2.0f;   // deck 1 CrossfaderAssign
  expected[534] = 1.0f;   // deck 1 PflCueEnabled
  expected[1045] = 2.0f;  // deck 3 CrossfaderAssign
  for (size_t i = 0; i < kParamBlockSize; ++i) {
    const auto it = expected.find(i);
    // Compared exactly, and unlisted elements must be zero, so a new non-zero default has to be
    // entered in the map above.
    EXPECT_EQ(block->get(i), it == expected.end() ? 0.0f : it->second) << "element " << i;
  }
}

TEST(ParamBlock, ElementNumbersFollowTheRegions) {
  EXPECT_EQ(deck_element(0, DeckParam::MasterDeckFlag), 259u);
  EXPECT_EQ(deck_element(1, DeckParam::PflCueEnabled), 534u);
  // An element is its region's start plus the parameter's index; for the effect unit below that is
  // 1344 + 3 = 1347.
  EXPECT_EQ(deck_element(3, DeckParam::StemFxRoutingMask), 1024u + 42u);
  EXPECT_EQ(fx_element(1, FxParam::DeckAssignMask), 1347u);
  EXPECT_EQ(global_element(GlobalParam::SmartAutoplayTrimEnabled), 20u);
}

TEST(ParamNames, EveryNameResolvesToItsIndexInBothForms) {
  // Generic because the three parsers return different enum types. Each name must resolve both as
  // a plain string and as an object with that name as its only key and null as its value.
  const auto check = [](auto names, auto parse) {
    for (const ParamName& n : names) {
      const std::string name(n.name);
      auto from_string = parse(json::Value::string(name));
      ASSERT_TRUE(from_string.ok()) << name;
      EXPECT_EQ(static_cast<uint16_t>(*from_string), n.index);
      // The name goes into the JSON text unescaped, which works as long as no name holds a quote
      // or a backslash.
      auto from_object = parse(parsed("{\"" + name + "\":null}"));
      ASSERT_TRUE(from_object.ok()) << name;
      EXPECT_EQ(static_cast<uint16_t>(*from_object), n.index);
    }
  };
  check(global_param_names(), global_param_from_name);
  check(deck_param_names(), deck_param_from_name);
  check(fx_param_names(), fx_param_from_name);
  EXPECT_EQ(global_param_names().size(), 21u);
  // Deck indices run from 0 to 42 with 28 to 31 left out, which makes 39 names.
  EXPECT_EQ(deck_param_names().size(), 39u);
  EXPECT_EQ(fx_param_names().size(), 14u);

  // The loop above compares parser and table only with each other. These fixed numbers also catch
  // a shift that both share.
  EXPECT_EQ(*deck_param_from_name(parsed("\"PitchNudge\"")), DeckParam::PitchNudge);
  EXPECT_EQ(static_cast<int>(*deck_param_from_name(parsed("\"StemVocalGain\""))), 32);
  EXPECT_EQ(static_cast<int>(*deck_param_from_name(parsed("\"StemFxRoutingMask\""))), 42);
  EXPECT_EQ(static_cast<int>(*fx_param_from_name(parsed("{\"WetDry\":null}"))), 1);
}

TEST(ParamNames, UnknownNameListsEveryNameInOrder) {
  // Lookup is case-sensitive: `play` does not match `Play`. The message is compared in full, so
  // adding, renaming or reordering a deck parameter changes the expected text.
  auto r = deck_param_from_name(parsed("\"play\""));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "unknown variant `play`, expected one of `Play`, `CueActive`, `SyncEnabled`, `MasterDeckFlag`, "
            "`SlipMode`, `ReverseMode`, `PitchSlider`, `PitchRangePct`, `KeyLockEnabled`, `KeyShiftSemitones`, "
            "`VinylModeEnabled`, `StartRampSec`, `StopRampSec`, `TrimGainNorm`, `AutoGainLinear`, `EqMode`, "
            "`EqHigh`, `EqMid`, `EqLow`, `ColorFilter`, `ChannelFader`, `CrossfaderAssign`, `PflCueEnabled`, "
            "`QuantizeEnabled`, `QuantizeSnapBeats`, `JogTouchActive`, `JogVelocity`, `PitchNudge`, "
            "`StemVocalGain`, `StemInstGain`, `StemBassGain`, `StemKickGain`, `StemHiHatGain`, `StemVocalMute`, "
            "`StemInstMute`, `StemBassMute`, `StemKickMute`, `StemHiHatMute`, `StemFxRoutingMask`");

  // In the object form the key is what the error reports as the unknown variant.
  auto fx = fx_param_from_name(parsed("{\"Wet\":null}"));
  ASSERT_FALSE(fx.ok());
  EXPECT_EQ(fx.error(),
            "unknown variant `Wet`, expected one of `Enabled`, `WetDry`, `BeatDivision`, `DeckAssignMask`, "
            "`Slot1Enabled`, `Slot1Type`, `Slot1Param`, `Slot2Enabled`, `Slot2Type`, `Slot2Param`, "
            "`Slot3Enabled`, `Slot3Type`, `Slot3Param`, `StemMask`");

  auto global = global_param_from_name(parsed("\"\""));
  ASSERT_FALSE(global.ok());
  EXPECT_TRUE(global.error().starts_with("unknown variant ``, expected one of `MasterVolume`, "));
  EXPECT_TRUE(global.error().ends_with("`EmergencyLoopArmed`, `SmartAutoplayTrimEnabled`"));
}

TEST(ParamNames, OtherShapesAreTypeErrors) {
  // An object counts as a name only with exactly one key whose value is null. A known key with
  // another value, no key or two keys is a type error, not an unknown variant.
  for (const char* text : {"{\"WetDry\":1}", "{}", "{\"WetDry\":null,\"Enabled\":null}", "1", "null", "[\"WetDry\"]",
                           "true"}) {
    auto r = fx_param_from_name(parsed(text));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(r.error().starts_with("invalid type: ")) << r.error();
  }
  EXPECT_EQ(fx_param_from_name(parsed("{\"WetDry\":1}")).error(), "invalid type: integer `1`, expected unit variant");
}

TEST(ParamNames, NoNameReachesTheUnnamedDeckElements) {
  for (const ParamName& n : deck_param_names()) {
    // `PitchNudge` is 27 and `StemVocalGain` is 32; the four elements between them exist in the
    // block but must not be reachable by name.
    EXPECT_TRUE(n.index < 28 || n.index > 31) << n.name;
  }
}

}  // namespace
}  // namespace qv
