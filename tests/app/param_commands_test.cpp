// The parameter commands through the dispatcher against a running engine: names and their
// errors, the element each write lands on, what the snapshot shows, the writes that do nothing
// (deck above 3, unit above 1, no engine), and the read of them all. Test thread and the
// engine's clock.
#include <gtest/gtest.h>

#include <limits>

#include "common/json.h"

#include "audio/deck/deck_telemetry.h"
#include "engine_command_fixture.h"

namespace qv {
namespace {

using test::EngineCommandFixture;
using test::global_flags_of;
using test::snapshot_field;
using test::deck_flags;

// The render rewrites the master clock's tempo on every call; no command here touches it.
constexpr size_t kRenderWrittenElement = 10;

// Elements whose value differs between two copies of the block, the render's own aside.
std::vector<size_t> changed_elements(const std::vector<float>& before, const std::vector<float>& after) {
  // Compares the bits, so a NaN that stays put is no change while 0.0 turning into -0.0 is one.
  // `after` is read at the indexes of `before` and must be at least as long.
  std::vector<size_t> changed;
  for (size_t i = 0; i < before.size(); ++i) {
    if (i != kRenderWrittenElement && std::memcmp(&before[i], &after[i], sizeof(float)) != 0) changed.push_back(i);
  }
  return changed;
}

// The rows run in order on one engine, so a row must differ from what earlier rows left behind:
// `PitchSlider` goes to 1.0 first and then to -0.125. A row that stores the value already there
// would yield an empty list of changes and fail.
TEST_F(EngineCommandFixture, EachWriteLandsOnItsElementAndNowhereElse) {
  start_engine();
  struct Case {
    const char* command;
    const char* args;
    // Index into the flat block: globals start at 0, deck d at 256 * (d + 1), FX unit u at 1280 +
    // 64 * u. Deck 3's `StemFxRoutingMask` is therefore 1024 + 42 = 1066.
    size_t element;
    // What the block holds afterwards, which is the sent value only when that lies within the
    // parameter's range: 7 sent to `Play` is stored as 1.
    float value;
  };
  // A name is accepted in two forms, as a plain string or as an object whose single key is the
  // name and whose value is null; both must reach the same kind of element.
  const Case cases[] = {
      {"set_deck_param", R"({"deck":0,"param":"PflCueEnabled","value":1})", 256 + 22, 1.0f},
      {"set_deck_param", R"({"deck":0,"param":"PitchNudge","value":0.25})", 256 + 27, 0.25f},
      // The stem block starts at 32: the names skip four unused elements.
      {"set_deck_param", R"({"deck":1,"param":"StemVocalGain","value":0.5})", 512 + 32, 0.5f},
      {"set_deck_param", R"({"deck":3,"param":{"StemFxRoutingMask":null},"value":7})", 1024 + 42, 7.0f},
      // Far outside its range a value is limited to it; within, it is stored as sent.
      {"set_deck_param", R"({"deck":2,"param":"EqLow","value":-3.5})", 768 + 18, 0.0f},
      {"set_deck_param", R"({"deck":0,"param":"PitchSlider","value":3.4e38})", 256 + 6, 1.0f},
      {"set_deck_param", R"({"deck":0,"param":"PitchSlider","value":-0.125})", 256 + 6, -0.125f},
      {"set_deck_param", R"({"deck":1,"param":"PitchRangePct","value":1e30})", 512 + 7, 1.0f},
      {"set_deck_param", R"({"deck":1,"param":"JogVelocity","value":-1e30})", 512 + 26, -64.0f},
      {"set_deck_param", R"({"deck":1,"param":"Play","value":7})", 512, 1.0f},
      {"set_fx_param", R"({"unit":0,"param":"Enabled","value":1})", 1280, 1.0f},
      {"set_fx_param", R"({"unit":1,"param":{"WetDry":null},"value":0.9})", 1344 + 1, 0.9f},
      {"set_fx_param", R"({"unit":1,"param":"StemMask","value":3})", 1344 + 13, 3.0f},
      {"set_global_param", R"({"param":"MasterVolume","value":2.5})", 0, 2.0f},
      {"set_global_param", R"({"param":"CrossfaderPos","value":-3e38})", 3, -1.0f},
      {"set_fx_param", R"({"unit":0,"param":"Slot1Type","value":1e9})", 1280 + 5, 8.0f},
      {"set_global_param", R"({"param":"SmartAutoplayTrimEnabled","value":0})", 20, 0.0f},
  };
  for (const Case& c : cases) {
    // Copied anew for each row, so that the writes of earlier rows don't count as changes of this
    // one.
    const std::vector<float> before = block_values();
    // A setter answers null even when it writes nothing, so this proves only that the arguments
    // were accepted; the comparison of the two copies proves the write.
    EXPECT_EQ(answer_text(command_table(), c.command, c.args), "null") << c.args;
    const std::vector<float> after = block_values();
    // Equality with a list of one element catches a write that never happened as well as one that
    // also touched a neighbour.
    EXPECT_EQ(changed_elements(before, after), std::vector<size_t>{c.element}) << c.args;
    EXPECT_EQ(after[c.element], c.value) << c.args;
  }
}

TEST_F(EngineCommandFixture, WritesTheSnapshotShowsReachIt) {
  start_engine();
  // All the writes go in before a single snapshot is taken. Each flag goes to a different deck, so
  // the decks left alone serve as the comparison. The slider value is limited to 1.0, which at the
  // default range gives 1 + 1.0 * 0.08 = 1.08.
  for (const auto& [command, args] : std::vector<std::pair<const char*, const char*>>{
           {"set_deck_param", R"({"deck":1,"param":"KeyLockEnabled","value":0})"},
           {"set_deck_param", R"({"deck":2,"param":"EqMode","value":1})"},
           {"set_deck_param", R"({"deck":3,"param":"StemKickMute","value":1})"},
           {"set_global_param", R"({"param":"CrossfaderPos","value":-0.75})"},
           {"set_global_param", R"({"param":"AutomixActive","value":1})"},
           {"set_deck_param", R"({"deck":0,"param":"PitchSlider","value":3.4e38})"},
       }) {
    ASSERT_EQ(answer_text(command_table(), command, args), "null") << args;
  }
  const TelemetryBytes t = fresh_telemetry();
  EXPECT_TRUE(deck_flags(t, 0) & kDeckKeyLock) << "key lock is on by default";
  // Deck 1 had its key lock switched off while deck 0 was left alone: together the two checks show
  // that the flag follows the parameter of its own deck.
  EXPECT_FALSE(deck_flags(t, 1) & kDeckKeyLock);
  EXPECT_TRUE(deck_flags(t, 2) & kDeckEqStemMode);
  EXPECT_FALSE(deck_flags(t, 1) & kDeckEqStemMode);
  // Bits follow the stems vocal, instrumental, bass, kick, hi-hat; the muted kick is bit 3.
  EXPECT_EQ(snapshot_field<uint32_t>(t, kSnapshotHeaderBytes + 3 * kDeckSnapshotBytes + deck_snapshot::kActiveStemMask),
            0b10111u);
  // The crossfader position is read at byte 12 of the snapshot, inside the header. -0.75 has an
  // exact binary form, so plain equality holds.
  EXPECT_EQ(snapshot_field<float>(t, 12), -0.75f);
  // The slider at its end: the default range of 8 %, not a ratio of 2.7e37.
  EXPECT_FLOAT_EQ(snapshot_field<float>(t, kSnapshotHeaderBytes + deck_snapshot::kPitchRatio), 1.08f);
  EXPECT_TRUE(global_flags_of(t) & global_flags::kAutomixActive);
}

// Covers two kinds of silent refusal: first no engine at all, then an engine with an index out of
// range. In both the caller gets null, the same answer as for a write that landed.
TEST_F(EngineCommandFixture, DeckAboveThreeUnitAboveOneOrNoEngineWritesNothing) {
  const std::pair<const char*, const char*> writes[] = {
      {"set_deck_param", R"({"deck":0,"param":"Play","value":1})"},
      {"set_fx_param", R"({"unit":0,"param":"Enabled","value":1})"},
      {"set_global_param", R"({"param":"MasterVolume","value":0})"},
      {"set_master_deck", R"({"deck":1})"},
  };
  // Runs before `start_engine()`; moved below it, these calls would be real writes.
  for (const auto& [command, args] : writes) EXPECT_EQ(answer_text(command_table(), command, args), "null") << command;

  start_engine();
  // Taken after the engine has started, so that only the calls below can account for a difference.
  const std::vector<float> before = block_values();
  // 4 and 2 are the first indexes past the end. The huge ones guard against wrapping: 4294967296
  // cut to 32 bits would be unit 0, and with the largest 64-bit deck 256 * (deck + 1) + 20 would
  // wrap to 20, a global element. `set_master_deck` is absent because a deck above 3 does write
  // there: it clears the flags.
  const std::pair<const char*, const char*> outside[] = {
      {"set_deck_param", R"({"deck":4,"param":"Play","value":1})"},
      {"set_deck_param", R"({"deck":18446744073709551615,"param":"ChannelFader","value":0})"},
      {"set_fx_param", R"({"unit":2,"param":"Enabled","value":1})"},
      {"set_fx_param", R"({"unit":4294967296,"param":"WetDry","value":0})"},
  };
  for (const auto& [command, args] : outside) EXPECT_EQ(answer_text(command_table(), command, args), "null") << args;
  EXPECT_EQ(changed_elements(before, block_values()), std::vector<size_t>{});
}

// Names are case-sensitive and each command knows only its own list: `MasterVolume` is refused for
// an FX unit and `WetDry` as a global, though each is valid elsewhere.
TEST_F(EngineCommandFixture, NamesOutsideTheirListAreArgumentErrorsAndWriteNothing) {
  start_engine();
  const std::vector<float> before = block_values();
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  // The answers are compared whole, so adding, renaming or reordering a parameter changes the
  // expected text here too.
  const Case cases[] = {
      {"set_deck_param", R"({"deck":0,"param":"play","value":1})",
       "error: invalid args `param` for command `set_deck_param`: unknown variant `play`, expected one of `Play`, "
       "`CueActive`, `SyncEnabled`, `MasterDeckFlag`, `SlipMode`, `ReverseMode`, `PitchSlider`, `PitchRangePct`, "
       "`KeyLockEnabled`, `KeyShiftSemitones`, `VinylModeEnabled`, `StartRampSec`, `StopRampSec`, `TrimGainNorm`, "
       "`AutoGainLinear`, `EqMode`, `EqHigh`, `EqMid`, `EqLow`, `ColorFilter`, `ChannelFader`, `CrossfaderAssign`, "
       "`PflCueEnabled`, `QuantizeEnabled`, `QuantizeSnapBeats`, `JogTouchActive`, `JogVelocity`, `PitchNudge`, "
       "`StemVocalGain`, `StemInstGain`, `StemBassGain`, `StemKickGain`, `StemHiHatGain`, `StemVocalMute`, "
       "`StemInstMute`, `StemBassMute`, `StemKickMute`, `StemHiHatMute`, `StemFxRoutingMask`"},
      {"set_fx_param", R"({"unit":0,"param":"MasterVolume","value":1})",
       "error: invalid args `param` for command `set_fx_param`: unknown variant `MasterVolume`, expected one of "
       "`Enabled`, `WetDry`, `BeatDivision`, `DeckAssignMask`, `Slot1Enabled`, `Slot1Type`, `Slot1Param`, "
       "`Slot2Enabled`, `Slot2Type`, `Slot2Param`, `Slot3Enabled`, `Slot3Type`, `Slot3Param`, `StemMask`"},
      {"set_global_param", R"({"param":"WetDry","value":1})",
       "error: invalid args `param` for command `set_global_param`: unknown variant `WetDry`, expected one of "
       "`MasterVolume`, `MasterBalance`, `BoothVolume`, `CrossfaderPos`, `CrossfaderCurve`, `HeadphoneMix`, "
       "`HeadphoneVolume`, `SplitCueEnabled`, `SandboxModeEnabled`, `MasterLimiterEnabled`, `MasterClockBpm`, "
       "`SamplerMasterVolume`, `MicGain`, `MicAutoDuckDb`, `MicEnabled`, `CrossfaderFusionEnabled`, "
       "`RecordingActive`, `AutomixActive`, `BoothLockEnabled`, `EmergencyLoopArmed`, `SmartAutoplayTrimEnabled`"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer_text(command_table(), c.command, c.args), c.answer);
  // The object form with a value, and other JSON types, are refused by the reader on `param`.
  for (const char* args : {R"({"unit":0,"param":{"WetDry":1},"value":1})", R"({"unit":0,"param":{},"value":1})",
                           R"({"unit":0,"param":1,"value":1})"}) {
    // `rfind` with position 0 can match only at the start, so this is a prefix test; the reader's
    // own wording after the prefix is left open.
    EXPECT_EQ(answer_text(command_table(), "set_fx_param", args).rfind(
                  "error: invalid args `param` for command `set_fx_param`: ", 0),
              0u)
        << args;
  }
  // One comparison at the end covers every refused call above.
  EXPECT_EQ(changed_elements(before, block_values()), std::vector<size_t>{});
}

TEST_F(EngineCommandFixture, MasterDeckFlagsOnlyTheChosenDeckOrNone) {
  start_engine();
  // Reads the flags from the parameter block, while `master_bits` reads them from a snapshot, so
  // each choice is checked both where it is stored and where it is shown.
  const auto flags = [&] {
    std::vector<float> v;
    for (size_t d = 0; d < kDeckCount; ++d) v.push_back(params().deck(d, DeckParam::MasterDeckFlag));
    return v;
  };
  const auto master_bits = [&](const TelemetryBytes& t) {
    std::vector<bool> v;
    for (size_t d = 0; d < kDeckCount; ++d) v.push_back((deck_flags(t, d) & kDeckMaster) != 0);
    return v;
  };
  // A started engine has deck 0 as master, so choosing deck 2 must also clear a flag and not just
  // set one.
  ASSERT_EQ(flags(), (std::vector<float>{1, 0, 0, 0}));

  EXPECT_EQ(answer_text(command_table(), "set_master_deck", R"({"deck":2})"), "null");
  EXPECT_EQ(flags(), (std::vector<float>{0, 0, 1, 0}));
  EXPECT_EQ(master_bits(fresh_telemetry()), (std::vector<bool>{false, false, true, false}));

  // An index above 3 is not ignored here, unlike in `set_deck_param`: no deck matches it, every
  // flag is cleared and no master remains.
  EXPECT_EQ(answer_text(command_table(), "set_master_deck", R"({"deck":9})"), "null");
  EXPECT_EQ(flags(), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(master_bits(fresh_telemetry()), (std::vector<bool>{false, false, false, false}));
}

TEST_F(EngineCommandFixture, GetParamsAnswersEveryNameAsTheBlockHoldsItWhoeverWroteIt) {
  // Without an engine the read answers an error, where the setters answer null.
  EXPECT_EQ(answer_text(command_table(), "get_params", "{}"), "error: Audio engine is still initializing");
  start_engine();
  ASSERT_EQ(answer_text(command_table(), "set_global_param", R"({"param":"CrossfaderPos","value":1})"), "null");
  ASSERT_EQ(answer_text(command_table(), "set_fx_param", R"({"unit":1,"param":"WetDry","value":0.25})"), "null");
  // A controller or a script writes the block directly.
  params().set_deck(2, DeckParam::KeyShiftSemitones, -3.0f);
  // Written directly because JSON has no way to send a NaN.
  params().set_deck(3, DeckParam::EqLow, std::numeric_limits<float>::quiet_NaN());

  const std::string text = answer_text(command_table(), "get_params", "{}");
  Result<json::Value> answer = json::parse(text);
  ASSERT_TRUE(answer.ok()) << text;
  // A missing record, a missing name or a value that is not a number gives -999, which no check
  // below expects, so a failed lookup shows up as a failed comparison and not as a null
  // dereference.
  const auto value = [&](const json::Value* record, std::string_view name) {
    const json::Value* found = record ? record->find(name) : nullptr;
    return found && found->is_number() ? found->as_double() : -999.0;
  };
  const json::Value* global = answer->find("global");
  const json::Value* decks = answer->find("decks");
  const json::Value* fx = answer->find("fx");
  ASSERT_TRUE(global && decks && fx && decks->is_array() && fx->is_array());
  // Must stop the test on a mismatch, since the checks below index deck 3 and unit 1 directly.
  ASSERT_EQ(decks->items().size(), kDeckCount);
  ASSERT_EQ(fx->items().size(), kFxUnitCount);
  // Every name of each list, in its order.
  ASSERT_EQ(global->members().size(), global_param_names().size());
  // Only the global record is checked name by name; for decks and FX units the number of members
  // is compared.
  for (size_t i = 0; i < global_param_names().size(); ++i) EXPECT_EQ(global->members()[i].key, global_param_names()[i].name);
  for (const json::Value& deck : decks->items()) ASSERT_EQ(deck.members().size(), deck_param_names().size());
  for (const json::Value& unit : fx->items()) ASSERT_EQ(unit.members().size(), fx_param_names().size());

  EXPECT_EQ(value(global, "CrossfaderPos"), 1.0);
  // Written at the parameter's own 32-bit width: read back as a float it is the stored value.
  EXPECT_EQ(static_cast<float>(value(global, "MasterVolume")), params().global(GlobalParam::MasterVolume));
  EXPECT_EQ(value(&fx->items()[1], "WetDry"), 0.25);
  EXPECT_EQ(value(&decks->items()[2], "KeyShiftSemitones"), -3.0);
  // Deck 0 was not written, so its 0 shows that the -3 went to deck 2 alone.
  EXPECT_EQ(value(&decks->items()[0], "KeyShiftSemitones"), 0.0);
  EXPECT_TRUE(decks->items()[3].find("EqLow")->is_null()) << "a value that is not finite reads as null";
}

}  // namespace
}  // namespace qv
