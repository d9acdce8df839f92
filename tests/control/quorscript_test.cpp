// QuorScript against a real parameter block and a recording command sender.
#include <gtest/gtest.h>

#include <string>

#include "control/quorscript.h"
#include "control_fixtures.h"

namespace qv {
namespace {

using test::TestEngine;

// Folds success and failure into one string, so a table row can state either outcome in the same
// field: a failed script reads as "error: " followed by its message.
std::string run(QuorScriptVariables& vars, const std::string& script, const TestEngine& engine) {
  Result<std::string> r = run_quorscript_action(vars, script, engine.link());
  return r ? *r : "error: " + r.error();
}

// One slot of the parameter block and the value it must hold after the last script. The comparison
// is exact, which works because the expected values (0, 1, -1, -0.25) have exact float forms.
struct Expect {
  size_t element;
  float value;
};

// A row needs at least one script, since the loop takes the last one as its trace label. An empty
// params list checks no parameters, but an empty commands list still asserts that nothing was
// sent.
struct Case {
  std::vector<std::string> scripts;  // run in order on one engine; the last one's answer is checked
  std::string answer;
  std::vector<Expect> params;
  std::vector<RezoreCommandKind> commands;  // every command sent by all the scripts
};

// Deck n's parameters start at n * 256 and Play is the first of them, so other fields are written
// as base plus offset: 256 + 37 is the vocals mute of deck 1, 512 + 2 the sync flag of deck 2.
constexpr size_t kDeck1Play = 256;  // deck index 0, Play
constexpr size_t kDeck2Play = 512;
constexpr size_t kDeck3Play = 768;
constexpr size_t kDeck4Play = 1024;
constexpr size_t kCrossfader = 3;
// 64 elements after the enabled flag of fx 1, which the table gives as 1280.
constexpr size_t kFx2Enabled = 1344;
using K = RezoreCommandKind;

// Parameter writes and ring commands are checked separately because an action may use either or
// both: play only sets a parameter, cue only sends a command, and turning sync on does both.
TEST(QuorScript, ActionsAnswerTheirStatusAndTouchTheirTargets) {
  // Out-of-range numbers are treated differently by action: sampler 20 is held to pad 16 and
  // crossfader 2 to 1, while deck 99 is an error and plays nothing. Crossfader rows that expect 0
  // first move it to 0.5, so the 0 must have been written and is not just the starting value. For
  // conditions, 1 picks the first branch, while 0.4 or an unset variable picks the one after the
  // colon. A condition without the word var also takes the second branch, even with $shift at 1.
  const Case cases[] = {
      {{"deck 1 play", "deck 2 play & deck 1 pause"}, "deck 1 play=false", {{kDeck2Play, 1}, {kDeck1Play, 0}}, {}},
      {{"deck 1 play & bogus & deck 2 play"}, "error: Unknown QuorScript action 'bogus'",
       {{kDeck1Play, 1}, {kDeck2Play, 0}}, {}},
      {{"set $shift 1", "var '$shift' ? deck 1 cue : deck 1 play_pause"}, "deck 1 cue", {{kDeck1Play, 0}}, {K::CueReturn}},
      {{"set $shift 0.4", "var '$shift' ? deck 1 cue : deck 1 play_pause"}, "deck 1 play=true", {{kDeck1Play, 1}}, {}},
      {{"set $shift on"}, "$shift=0", {}, {}},
      {{"var $nothing ? deck 1 cue : deck 1 play"}, "deck 1 play=true", {}, {}},
      {{"set $shift 1", "$shift ? deck 1 cue : deck 1 play"}, "deck 1 play=true", {}, {}},
      {{"var $shift ? deck 1 cue"}, "error: Unknown QuorScript action 'var'", {}, {}},
      {{"set $b 1", "var $a ? deck 1 cue : var $b ? deck 2 play : deck 1 play"}, "deck 2 play=true",
       {{kDeck2Play, 1}, {kDeck1Play, 0}}, {}},
      {{""}, "", {}, {}},
      {{"   "}, "", {}, {}},
      {{"deck 1 play &"}, "", {{kDeck1Play, 1}}, {}},
      {{"play"}, "deck 1 play=true", {{kDeck1Play, 1}}, {}},
      {{"deck active play"}, "deck 1 play=true", {{kDeck1Play, 1}}, {}},
      {{"deck 4 play"}, "deck 4 play=true", {{kDeck4Play, 1}}, {}},
      {{"deck x play"}, "deck 1 play=true", {{kDeck1Play, 1}}, {}},
      {{"deck +2 play"}, "deck 2 play=true", {{kDeck2Play, 1}}, {}},
      // A number that is no deck plays nothing.
      {{"deck 99 play_pause"}, "error: Unknown deck '99' (decks are 1 to 4)", {{kDeck4Play, 0}, {kDeck1Play, 0}}, {}},
      {{"deck 0 play"}, "error: Unknown deck '0' (decks are 1 to 4)", {{kDeck1Play, 0}}, {}},
      {{"deck 5 cue"}, "error: Unknown deck '5' (decks are 1 to 4)", {}, {}},
      {{"deck -1 play"}, "error: Unknown deck '-1' (decks are 1 to 4)", {{kDeck1Play, 0}}, {}},
      {{"deck 18446744073709551617 play"}, "error: Unknown deck '18446744073709551617' (decks are 1 to 4)", {}, {}},
      {{"deck 2 play & deck 9 play"}, "error: Unknown deck '9' (decks are 1 to 4)", {{kDeck2Play, 1}}, {}},
      {{"deck 1"}, "error: Unknown QuorScript action 'deck'", {}, {}},
      {{"deck 1 \"play\""}, "deck 1 play=true", {{kDeck1Play, 1}}, {}},
      {{"'set' '$a' '1'", "var $a ? deck 2 play : deck 1 play"}, "deck 2 play=true", {}, {}},
      {{"sampler 20"}, "sampler 16 triggered", {}, {K::TriggerSamplerPad}},
      {{"crossfader 2"}, "crossfader=1", {{kCrossfader, 1}}, {}},
      {{"crossfader 1e40"}, "crossfader=1", {{kCrossfader, 1}}, {}},
      {{"crossfader -1e40"}, "crossfader=-1", {{kCrossfader, -1}}, {}},
      {{"crossfader -0.25"}, "crossfader=-0.25", {{kCrossfader, -0.25f}}, {}},
      {{"crossfader 0.5", "crossfader nan"}, "crossfader=0", {{kCrossfader, 0}}, {}},
      {{"crossfader 0.5", "crossfader inf"}, "crossfader=0", {{kCrossfader, 0}}, {}},
      {{"crossfader 0.5", "crossfader"}, "crossfader=0", {{kCrossfader, 0}}, {}},
      {{"deck 1 loop 0.5"}, "deck 1 loop 0.5", {}, {K::AutoLoop}},
      {{"deck 1 loop x"}, "deck 1 loop 4", {}, {K::AutoLoop}},
      {{"deck 3 beatjump -2.5"}, "deck 3 beatjump -2.5", {}, {K::BeatJump}},
      {{"deck 1 loop_exit"}, "deck 1 loop_exit", {}, {K::ExitLoop}},
      {{"effect_active 2 on"}, "fx 2 active=true", {{kFx2Enabled, 1}}, {}},
      {{"effect_active 3"}, "fx 2 active=true", {{kFx2Enabled, 1}}, {}},
      {{"effect_active 1 yes"}, "fx 1 active=true", {{1280, 1}}, {}},
      {{"effect_active 2 on", "effect_active 2 0"}, "fx 2 active=false", {{kFx2Enabled, 0}}, {}},
      {{"deck 1 stem_pad vocals"}, "deck 1 stem vocals muted=true", {{256 + 37, 1}}, {}},
      {{"deck 1 stem_pad hat", "deck 1 stem_pad hat"}, "deck 1 stem hat muted=false", {{256 + 41, 0}}, {}},
      {{"deck 1 stem_pad Vocal"}, "error: Unknown stem 'Vocal'", {}, {}},
      {{"deck 1 stem_pad"}, "error: Unknown stem ''", {}, {}},
      {{"deck 2 sync"}, "deck 2 sync=true", {{512 + 2, 1}}, {K::SyncToMaster}},
      {{"deck 2 sync", "deck 2 sync"}, "deck 2 sync=false", {{512 + 2, 0}}, {K::SyncToMaster}},
      {{"sandbox"}, "sandbox=true", {}, {K::SandboxMode}},
      {{"deck 1 key_lock"}, "deck 1 key_lock=false", {{256 + 8, 0}}, {}},  // on by default
      {{"deck 1 pitch_reset"}, "deck 1 pitch_reset", {{256 + 6, 0}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scripts.back());
    // Engine and variables are new for each row, so no state leaks between rows, yet the scripts
    // within a row share both. That is how a set in one script reaches the var in the next.
    TestEngine engine;
    QuorScriptVariables vars;
    std::string answer;
    // Each answer overwrites the one before, so an earlier script that fails shows up only through
    // its missing effects.
    for (const std::string& script : c.scripts) answer = run(vars, script, engine);
    EXPECT_EQ(answer, c.answer);
    for (const Expect& e : c.params) EXPECT_EQ(engine.params->get(e.element), e.value) << "element " << e.element;
    std::vector<RezoreCommandKind> kinds;
    for (const RezoreCommand& sent : engine.sink->sent()) kinds.push_back(sent.command_kind());
    // Compares count and order as well as kind. Two "deck 2 sync" scripts must leave a single
    // SyncToMaster, because switching sync off sends nothing.
    EXPECT_EQ(kinds, c.commands);
  }
}

// Covers what the table leaves out, since it compares only command kinds. Scripts count decks and
// pads from 1 and command targets from 0, so deck 3 becomes target 2, and sampler 20, held to pad
// 16, becomes target 15.
TEST(QuorScript, CommandsCarryTheirDeckPadAndBeats) {
  TestEngine engine;
  QuorScriptVariables vars;
  // Each script sends exactly one command, so the position in this list is the index into sent
  // below.
  for (const char* script : {"deck 3 cue", "deck 2 loop 0.5", "sampler 20", "sandbox"}) {
    ASSERT_TRUE(run_quorscript_action(vars, script, engine.link())) << script;
  }
  const std::vector<RezoreCommand> sent = engine.sink->sent();
  // Must stop the test on a mismatch, as the checks below index up to sent[3].
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].target, 2u);
  EXPECT_FALSE(sent[0].a());  // back to the cue point, stopped
  EXPECT_EQ(sent[1].target, 1u);
  EXPECT_EQ(payload_to_f64(sent[1].payload_a), 0.5);
  EXPECT_EQ(sent[2].target, 15u);
  EXPECT_EQ(sent[2].value, 1.0f);
  EXPECT_FALSE(sent[2].a());
  EXPECT_TRUE(sent[3].a());  // sandbox was off, so it is asked on
}

TEST(QuorScript, AFullRingFailsThePartAndStopsTheSequence) {
  TestEngine engine;
  engine.sink->full = true;
  QuorScriptVariables vars;
  // Play needs no room in the ring and succeeds, cue has to send a command and fails, and the
  // second play is then never reached.
  Result<std::string> r = run_quorscript_action(vars, "deck 1 play & deck 1 cue & deck 2 play", engine.link());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Audio engine command ring buffer full");
  EXPECT_EQ(engine.params->get(kDeck1Play), 1.0f);  // the part before stays done
  EXPECT_EQ(engine.params->get(kDeck2Play), 0.0f);
  EXPECT_FALSE(run_quorscript_quietly(vars, "sampler 1", engine.link()));
}

// Variables are never deleted, so the console could otherwise be made to hold any number of
// names of any length for the rest of the run.
TEST(QuorScript, VariablesAreBoundedInNumberAndNameLength) {
  TestEngine engine;
  QuorScriptVariables vars;
  // Fills the store exactly to its limit with $v0, $v1 and so on. A failure here ends the test,
  // because the refusals below mean nothing unless the store is full.
  for (size_t i = 0; i < kMaxScriptVariables; ++i) {
    ASSERT_EQ(run(vars, "set $v" + std::to_string(i) + " 1", engine), "$v" + std::to_string(i) + "=1");
  }
  EXPECT_EQ(run(vars, "set $one_more 1", engine), "error: Too many QuorScript variables (at most 1024)");
  EXPECT_FALSE(run_quorscript_quietly(vars, "set $one_more 1", engine.link()));
  // The refused name was not stored, so it reads as unset and the second branch runs.
  EXPECT_EQ(run(vars, "var $one_more ? deck 2 play : deck 1 play", engine), "deck 1 play=true");
  // A name already held may still change; the refusal stops the sequence like any error.
  EXPECT_EQ(run(vars, "set $v7 0", engine), "$v7=0");
  // A refusal in the middle: deck 2 was started before it and stays on, deck 3 comes after it and
  // stays off.
  EXPECT_EQ(run(vars, "deck 2 play & set $two_more 1 & deck 3 play", engine),
            "error: Too many QuorScript variables (at most 1024)");
  EXPECT_EQ(engine.params->get(kDeck2Play), 1.0f);
  EXPECT_EQ(engine.params->get(kDeck3Play), 0.0f);
  // Neither the refused names nor the new value for $v7 changed the count.
  EXPECT_EQ(vars.variables.size(), kMaxScriptVariables);

  // A new store is needed because the full one refuses new names for their number, which would
  // hide the length error.
  QuorScriptVariables fresh;
  const std::string longest(kMaxScriptVariableName, 'n');
  EXPECT_EQ(run(fresh, "set " + longest + " 1", engine), longest + "=1");
  // One byte over the limit; the name of exactly the maximum length was accepted just above.
  EXPECT_EQ(run(fresh, "set " + longest + "n 1", engine),
            "error: QuorScript variable name too long (at most 256 bytes)");
  EXPECT_EQ(fresh.variables.size(), 1u);
}

// A 16 MiB script of actions once held the event loop for half a second; a script is one line.
TEST(QuorScript, AScriptLongerThanALineRunsNothing) {
  TestEngine engine;
  QuorScriptVariables vars;
  std::string longest = "deck 2 play";
  // Pads with spaces to exactly the limit: 11 bytes of script and 4085 of padding. The limit is
  // inclusive, and trailing spaces do not change the answer.
  longest += std::string(kMaxScriptBytes - longest.size(), ' ');
  EXPECT_EQ(run(vars, longest, engine), "deck 2 play=true");
  // Starts with a valid action, so a length check made only after running had begun would leave
  // deck 1 playing. The last expectation of this test would catch that.
  const std::string longer = "deck 1 play &" + std::string(kMaxScriptBytes, '&');
  EXPECT_EQ(run(vars, longer, engine), "error: QuorScript too long (at most 4096 bytes)");
  EXPECT_FALSE(run_quorscript_quietly(vars, longer, engine.link()));
  EXPECT_EQ(engine.params->get(kDeck1Play), 0.0f);
}

// The quiet form returns only success or failure, so its effects are read from the parameters.
TEST(QuorScript, QuietRunsHaveTheSameEffects) {
  TestEngine engine;
  QuorScriptVariables vars;
  EXPECT_TRUE(run_quorscript_quietly(vars, "set $s 1", engine.link()));
  // Deck 2 plays only if the previous quiet run really stored $s; an unset $s would start deck 1
  // instead.
  EXPECT_TRUE(run_quorscript_quietly(vars, "var $s ? deck 2 play : deck 1 play", engine.link()));
  EXPECT_EQ(engine.params->get(kDeck2Play), 1.0f);
  EXPECT_FALSE(run_quorscript_quietly(vars, "bogus", engine.link()));
}

}  // namespace
}  // namespace qv
