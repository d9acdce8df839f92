// The MIDI callback of one connection: learn record, continuous targets through soft takeover
// and button scripts, against a real parameter block.
#include <gtest/gtest.h>

#include <vector>

#include "control/midi_dispatch.h"
#include "control_fixtures.h"

namespace qv {
namespace {

// One connection as the callback sees it: default rules, an empty learn record and an engine link.
// The state lives as long as the object, so takeover memory and script variables carry over from
// one send to the next, and a test that needs fresh memory makes a new Connection.
struct Connection {
  test::TestEngine engine;
  MidiCallbackState state;
  Connection() {
    state.rules = std::make_shared<MappingRules>();
    state.rules->list = default_midi_mapping();
    state.last_message = std::make_shared<LastMidiMessage>();
    state.engine = engine.link();
  }
  void send(std::vector<uint8_t> bytes) { midi_input_callback(state, bytes); }
  ParamBlock& params() { return *engine.params; }
};

// Element decks count from 0 while scripts count from 1, so index 0 here is "deck 1".
const size_t kDeck1Fader = deck_element(0, DeckParam::ChannelFader);
const size_t kPlayDeck1 = deck_element(0, DeckParam::Play);

TEST(SoftTakeover, AFarFirstMoveWaitsUntilTheControlReachesTheParameter) {
  Connection c;
  c.params().set(kDeck1Fader, 1.0f);
  // (value byte, fader afterwards): 64 and 100 are held back, 127 reaches 1.0, then all apply.
  const std::pair<uint8_t, float> steps[] = {{64, 1.0f}, {100, 1.0f}, {127, 1.0f}, {32, 32 / 127.0f}, {0, 0.0f}};
  // The steps share one connection and depend on their order: 32 (about 0.25) is as far from 1.0
  // as the first moves were, and is applied only because 127 picked the fader up before it.
  for (const auto& [value, fader] : steps) {
    c.send({0xB0, 19, value});
    EXPECT_FLOAT_EQ(c.params().get(kDeck1Fader), fader) << int(value);
  }
}

TEST(SoftTakeover, ANearFirstMoveAppliesAndIsNeverHeldBackAgain) {
  Connection c;
  c.params().set(kDeck1Fader, 0.5f);
  // 70 is about 0.55, close enough to 0.5 to pick the fader up without waiting.
  c.send({0xB0, 19, 70});
  EXPECT_FLOAT_EQ(c.params().get(kDeck1Fader), 70 / 127.0f);
  c.params().set(kDeck1Fader, 1.0f);  // moved on screen meanwhile
  // The control is now a full range away from the parameter, yet it applies: once picked up, a key
  // stays picked up even if something else moves the parameter.
  c.send({0xB0, 19, 0});
  EXPECT_FLOAT_EQ(c.params().get(kDeck1Fader), 0.0f);
}

// Both 0.3 and 0.7 lie 0.2 from the parameter, so neither is near enough by itself. The change of
// side, from below 0.5 to above it, is what picks it up, and the value applied is the control's
// own, not the parameter's.
TEST(SoftTakeover, CrossingTheParameterPicksItUp) {
  SoftTakeover memory;
  EXPECT_FALSE(midi_soft_takeover(memory, "k", 0.3f, 0.5f).apply);  // arms the pick-up at 0.3
  const TakeoverAnswer crossed = midi_soft_takeover(memory, "k", 0.7f, 0.5f);
  EXPECT_TRUE(crossed.apply);
  EXPECT_FLOAT_EQ(crossed.value, 0.7f);
  // Another key has its own memory.
  EXPECT_FALSE(midi_soft_takeover(memory, "other", 0.0f, 0.5f).apply);
}

TEST(ContinuousTargets, EachTargetScalesTheControlValue) {
  // With the parameter where the control sits at 0.5, the first move to 64 applies at once.
  struct Case {
    std::string script;
    size_t element;
    // The target's value at control position 0.5, such as 0.625 for a range of 0 to 1.25, or 0 for
    // a range of -1 to 1. Since 64 / 127 is about 0.504, the first move is near and takeover does
    // not hide the scaling under test.
    float parameter_at_half;
    float written_for_64;
  };
  const float x = 64 / 127.0f;
  // Besides the scaling, the texts show what the parser accepts: spaces around the target and a
  // plus sign before the deck number.
  const Case cases[] = {
      {"master_volume", global_element(GlobalParam::MasterVolume), 0.625f, x * 1.25f},
      {"headphone_mix", global_element(GlobalParam::HeadphoneMix), 0.5f, x},
      {"crossfader", global_element(GlobalParam::CrossfaderPos), 0.0f, 2 * x - 1},
      {"deck 2 trim", deck_element(1, DeckParam::TrimGainNorm), 0.5f, x},
      {" deck 3 eq_high ", deck_element(2, DeckParam::EqHigh), 0.5f, x},
      {"deck 4 eq_mid", deck_element(3, DeckParam::EqMid), 0.5f, x},
      {"deck 1 eq_low", deck_element(0, DeckParam::EqLow), 0.5f, x},
      {"deck +2 pitch", deck_element(1, DeckParam::PitchSlider), 0.0f, 2 * x - 1},
      {"deck 1 filter", deck_element(0, DeckParam::ColorFilter), 0.0f, 2 * x - 1},
      {"deck 1 stem_vocal", deck_element(0, DeckParam::StemVocalGain), 0.75f, x * 1.5f},
      {"deck 1 stem_inst", deck_element(0, DeckParam::StemInstGain), 0.75f, x * 1.5f},
      {"deck 1 stem_bass", deck_element(0, DeckParam::StemBassGain), 0.75f, x * 1.5f},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.script);
    // A new connection for each case, so that no takeover memory is left from the one before.
    Connection c;
    c.state.rules->list = {{0, 0xB0, 40, t.script, true}};
    c.params().set(t.element, t.parameter_at_half);
    c.send({0xB0, 40, 64});
    EXPECT_FLOAT_EQ(c.params().get(t.element), t.written_for_64);
  }
}

TEST(ContinuousTargets, UnknownTextsWriteNothing) {
  // Decks outside 1 to 4, a capital letter, an extra word, a number in words, unknown names, and a
  // button action used in a continuous rule.
  for (const char* script : {"deck 0 fader", "deck 5 fader", "Deck 1 fader", "deck 1 fader x", "deck one fader",
                             "deck 1 stem_kick", "booth_volume", "deck 1 play"}) {
    SCOPED_TRACE(script);
    Connection c;
    c.state.rules->list = {{0, 0xB0, 40, script, true}};
    // The whole block is copied, not one element, so a write to a wrong deck or parameter would be
    // seen too.
    const std::vector<float> before = [&] {
      std::vector<float> v;
      for (size_t i = 0; i < kParamBlockSize; ++i) v.push_back(c.params().get(i));
      return v;
    }();
    c.send({0xB0, 40, 127});
    for (size_t i = 0; i < kParamBlockSize; ++i) ASSERT_EQ(c.params().get(i), before[i]) << "element " << i;
    EXPECT_TRUE(c.engine.sink->sent().empty());
  }
}

// Control values 0 and 127 scale to -1 and 1, on either side of the default centre 0. The second
// message therefore crosses the parameter and picks it up, and the third can reach the far end.
TEST(MidiCallback, AfterPickUpTheCrossfaderSpansItsWholeRange) {
  Connection c;
  const size_t xf = global_element(GlobalParam::CrossfaderPos);
  c.send({0xB6, 31, 0});  // centre is far from 0: held back
  EXPECT_FLOAT_EQ(c.params().get(xf), 0.0f);
  c.send({0xB6, 31, 127});  // crosses the centre
  EXPECT_FLOAT_EQ(c.params().get(xf), 1.0f);
  c.send({0xB6, 31, 0});
  EXPECT_FLOAT_EQ(c.params().get(xf), -1.0f);
}

TEST(MidiCallback, ShortMessagesAreIgnoredAndEveryLongerOneIsLearned) {
  Connection c;
  // Neither message has the three bytes needed for a key and a value, so both are dropped before
  // the learn record is written.
  c.send({0xC0, 11});
  c.send({0xF8});
  EXPECT_FALSE(read_last_learned_midi(*c.state.last_message));

  c.send({0x90, 11, 0});  // velocity 0: no play toggle, but learned
  EXPECT_EQ(c.params().get(kPlayDeck1), 0.0f);
  EXPECT_EQ(read_last_learned_midi(*c.state.last_message), (MidiKey{0, 0x90, 11}));

  c.send({0x90, 11, 100});
  EXPECT_EQ(c.params().get(kPlayDeck1), 1.0f);
  // Rules are looked up by kind as well as number: 0x80 does not match the 0x90 rule, so play is
  // not toggled back.
  c.send({0x80, 11, 100});  // a note-off has no rule of its own
  EXPECT_EQ(c.params().get(kPlayDeck1), 1.0f);

  // The key is split from the status byte, with the channel in the low four bits and the kind in
  // the high four, and data1 is simply the second byte, here 0x7E.
  c.send({0xF0, 0x7E, 0x05, 0x01, 0xF7});  // system exclusive counts as channel 0, kind 0xF0
  EXPECT_EQ(read_last_learned_midi(*c.state.last_message), (MidiKey{0, 0xF0, 0x7E}));
}

TEST(MidiCallback, EveryRuleOfAKeyFiresInOrderWithTheConnectionsVariables) {
  Connection c;
  c.state.rules->list = {{2, 0x90, 60, "set $shift 1", false},
                         {2, 0x90, 60, "var $shift ? deck 2 play : deck 1 play", false},
                         {2, 0x90, 61, "deck 1 cue & bogus & deck 3 play", false}};
  // Deck 2 plays only if both rules run, in list order and with the same variables: the first sets
  // $shift, the second reads it. One rule alone, or the reverse order, would start deck 1 or
  // nothing.
  c.send({0x92, 60, 1});
  EXPECT_EQ(c.params().get(deck_element(1, DeckParam::Play)), 1.0f);
  EXPECT_EQ(c.params().get(kPlayDeck1), 0.0f);
  c.send({0x92, 61, 1});  // the error is dropped; what ran before it stays done
  // The sink keeps commands from the whole test, so this is the total after both messages. Deck 3
  // stays stopped because the script ends at the unknown part.
  EXPECT_EQ(c.engine.sink->sent().size(), 1u);
  EXPECT_EQ(c.params().get(deck_element(2, DeckParam::Play)), 0.0f);
}

}  // namespace
}  // namespace qv
