// The deck, sandbox and pad commands through the dispatcher against a running engine: the
// engine gate, the command each one sends with its fields, sync snap's toggle, a deck's
// transport in the snapshot, and the ring-full answer. Test thread and the engine's clock.
#include <gtest/gtest.h>

#include "app/commands/deck_commands.h"
#include "app/commands/mixer_commands.h"
#include "audio/deck/deck_telemetry.h"
#include "engine_command_fixture.h"

namespace qv {
namespace {

using test::EngineCommandFixture;
using test::global_flags_of;
using test::snapshot_field;
using test::taken_commands;

// Sends page commands through the dispatcher and compares what the engine takes from its ring with
// commands built by hand, where fields not named keep their zero defaults so that a stray value
// shows. The engine must be started first, except where the gate itself is tested.
// taken_commands() is the shared record of what was taken, and it is reset before each table row
// that reads it. A marker sent behind a command closes the sequence, which makes the absence of a
// command testable as well. The last tests fill the ring and follow the results into the telemetry
// snapshot.
RezoreCommand expected(RezoreCommandKind kind, uint64_t target, uint64_t payload_a = 0, uint8_t flag_a = 0,
                       uint8_t flag_b = 0, float value = 0.0f) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(kind);
  c.target = target;
  c.payload_a = payload_a;
  c.flag_a = flag_a;
  c.flag_b = flag_b;
  c.value = value;
  return c;
}

// Comparing texts makes a failure show every field at once. It includes payload_b, which
// expected() leaves at its default, and prints the value with six decimals, so smaller differences
// go unnoticed.
std::string describe(const RezoreCommand& c) {
  return "kind " + std::to_string(c.kind) + " target " + std::to_string(c.target) + " payload_a " +
         std::to_string(c.payload_a) + " payload_b " + std::to_string(c.payload_b) + " flags " +
         std::to_string(c.flag_a) + "/" + std::to_string(c.flag_b) + " value " + std::to_string(c.value);
}

// A command the engine ignores (no deck 9), sent after another to prove what came before it.
constexpr const char* kMarkerArgs = R"({"deck":9})";
// Must equal what deck_exit_loop sends for kMarkerArgs: the sync test compares against it, and the
// full-ring test pushes it directly.
const RezoreCommand kMarker = expected(RezoreCommandKind::ExitLoop, 9);

// Every command that sends one engine command, with arguments that pass decoding.
const std::pair<const char*, const char*> kSendingCommands[] = {
    {"trigger_sync_snap", R"({"deck":0})"},
    {"trigger_hot_cue", R"({"deck":0,"targetFrame":0,"quantize":false,"playImmediately":false})"},
    {"deck_cue_action", R"({"deck":0,"setNew":true,"playWhileHeld":false})"},
    {"deck_seek", R"({"deck":0,"targetFrame":0})"},
    {"deck_beat_jump", R"({"deck":0,"beats":1})"},
    {"deck_auto_loop", R"({"deck":0,"beats":1})"},
    {"deck_loop_roll", R"({"deck":0,"beats":1,"active":true})"},
    {"deck_loop_scale", R"({"deck":0,"factor":2})"},
    {"deck_exit_loop", R"({"deck":0})"},
    {"set_sandbox_mode", R"({"enabled":false})"},
    {"trigger_sampler_pad", R"({"slotIndex":0,"velocity":1,"looping":false})"},
};

// The deck check comes before the engine gate, so deck 4 gets the same answer with and without an
// engine, while a valid deck meets the gate.
TEST_F(EngineCommandFixture, EngineCommandsWaitForTheEngineAndSyncSnapChecksTheDeckFirst) {
  for (const auto& [command, args] : kSendingCommands) {
    EXPECT_EQ(answer_text(command_table(), command, args), "error: Audio engine is still initializing") << command;
  }
  EXPECT_EQ(answer_text(command_table(), "trigger_sync_snap", R"({"deck":4})"), "error: Invalid deck index");
  // Called directly, the bodies return the bare text; the "error: " prefix appears only in the
  // answers that come through the table.
  EXPECT_EQ(trigger_hot_cue_body(state(), 0, 0, false, false).error(), "Audio engine is still initializing");
  EXPECT_EQ(trigger_sampler_pad_body(state(), 0, 1.0f, false).error(), "Audio engine is still initializing");

  start_engine();
  EXPECT_EQ(answer_text(command_table(), "trigger_sync_snap", R"({"deck":4})"), "error: Invalid deck index");
}

TEST_F(EngineCommandFixture, EachCommandSendsItsKindWithItsFields) {
  start_engine();
  struct Case {
    const char* command;
    const char* args;
    RezoreCommand sent;
  };
  using K = RezoreCommandKind;
  // The two flags are easy to swap, so the hot cue rows set one at a time: quantize travels in
  // flag_a and playImmediately in flag_b. Beats and factors are doubles packed into payload_a,
  // which keeps the sign of -4 and the fraction of 0.25. The frame 18446744073709551615 is the
  // largest 64-bit value and would not survive a detour through a double.
  const Case cases[] = {
      {"trigger_hot_cue", R"({"deck":2,"targetFrame":123456,"quantize":true,"playImmediately":false})",
       expected(K::HotCueJump, 2, 123456, 1, 0)},
      {"trigger_hot_cue", R"({"deck":0,"targetFrame":18446744073709551615,"quantize":false,"playImmediately":true})",
       expected(K::HotCueJump, 0, UINT64_MAX, 0, 1)},
      // Setting a new cue point ignores playWhileHeld: nothing starts.
      {"deck_cue_action", R"({"deck":1,"setNew":true,"playWhileHeld":true})", expected(K::SetCuePoint, 1)},
      {"deck_cue_action", R"({"deck":1,"setNew":false,"playWhileHeld":true})", expected(K::CueReturn, 1, 0, 1)},
      {"deck_cue_action", R"({"deck":3,"setNew":false,"playWhileHeld":false})", expected(K::CueReturn, 3)},
      // Never quantized, though every deck starts with quantize on.
      {"deck_seek", R"({"deck":3,"targetFrame":48000})", expected(K::Seek, 3, 48000)},
      // Deck indices pass unchecked; the engine ignores decks it does not have.
      {"deck_beat_jump", R"({"deck":6,"beats":-4})", expected(K::BeatJump, 6, payload_from_f64(-4.0))},
      {"deck_auto_loop", R"({"deck":0,"beats":0.5})", expected(K::AutoLoop, 0, payload_from_f64(0.5))},
      {"deck_loop_roll", R"({"deck":2,"beats":0.25,"active":true})",
       expected(K::LoopRoll, 2, payload_from_f64(0.25), 1)},
      {"deck_loop_roll", R"({"deck":2,"beats":0.25,"active":false})", expected(K::LoopRoll, 2, payload_from_f64(0.25))},
      {"deck_loop_scale", R"({"deck":1,"factor":2})", expected(K::LoopScale, 1, payload_from_f64(2.0))},
      {"deck_exit_loop", R"({"deck":3})", expected(K::ExitLoop, 3)},
      {"set_sandbox_mode", R"({"enabled":true})", expected(K::SandboxMode, 0, 0, 1)},
      {"set_sandbox_mode", R"({"enabled":false})", expected(K::SandboxMode, 0)},
      // Slots and velocities pass as sent; the engine ignores slot 20 and limits the velocity.
      {"trigger_sampler_pad", R"({"slotIndex":20,"velocity":2.5,"looping":true})",
       expected(K::TriggerSamplerPad, 20, 0, 1, 0, 2.5f)},
      {"trigger_sampler_pad", R"({"slotIndex":3,"velocity":0.75,"looping":false})",
       expected(K::TriggerSamplerPad, 3, 0, 0, 0, 0.75f)},
  };
  for (const Case& c : cases) {
    // Clears what the previous row left behind, so that taken[0] is this row's command.
    taken_commands().reset();
    ASSERT_EQ(answer_text(command_table(), c.command, c.args), "null") << c.args;
    ASSERT_EQ(answer_text(command_table(), "deck_exit_loop", kMarkerArgs), "null");
    const std::vector<RezoreCommand> taken = taken_once(2);
    ASSERT_EQ(taken.size(), 2u) << c.args;
    EXPECT_EQ(describe(taken[0]), describe(c.sent)) << c.command << ' ' << c.args;
  }
}

// The stored float is read as a switch with its threshold at 0.5: 0.3 counts as off and becomes
// 1.0 with a snap, while exactly 0.5 counts as on and becomes 0.0 without one.
TEST_F(EngineCommandFixture, SyncSnapSwitchesOffSilentlyAndOnWithASnap) {
  start_engine();
  struct Case {
    float sync_before;
    float sync_after;
    bool snaps;
  };
  for (const Case& c : {Case{0.3f, 1.0f, true}, Case{0.7f, 0.0f, false}, Case{0.0f, 1.0f, true},
                        Case{0.5f, 0.0f, false}}) {
    taken_commands().reset();
    params().set_deck(1, DeckParam::SyncEnabled, c.sync_before);
    EXPECT_EQ(answer_text(command_table(), "trigger_sync_snap", R"({"deck":1})"), "null");
    // Read without waiting for the engine: the new value must be stored by the time the command
    // answers.
    EXPECT_EQ(params().deck(1, DeckParam::SyncEnabled), c.sync_after) << c.sync_before;
    ASSERT_EQ(answer_text(command_table(), "deck_exit_loop", kMarkerArgs), "null");
    std::vector<std::string> taken;
    // When switching off, the marker has to be the first command taken. A SyncToMaster sent by
    // mistake would stand ahead of it and break the comparison below.
    for (const RezoreCommand& cmd : taken_once(c.snaps ? 2 : 1)) taken.push_back(describe(cmd));
    std::vector<std::string> wanted;
    if (c.snaps) wanted.push_back(describe(expected(RezoreCommandKind::SyncToMaster, 1)));
    wanted.push_back(describe(kMarker));
    EXPECT_EQ(taken, wanted) << c.sync_before;
  }
}

TEST_F(EngineCommandFixture, AFullRingAnswersItsErrorAndKeepsSyncSwitchedOn) {
  start_engine();
  // The engine has to stop taking commands before the pushes begin, or it would drain the ring
  // while the loop fills it.
  hold_the_ring();
  // The loop ends at the first refused push. Its bound matters only if no push is refused: it then
  // stops at kCapacity + 1, and the assertion fails instead of the test running on.
  size_t pushed = 0;
  while (rezore_send_command(*engine_, kMarker).ok() && pushed <= RezoreCommandRing::kCapacity) ++pushed;
  ASSERT_EQ(pushed, RezoreCommandRing::kCapacity);

  // The ring stays full throughout, since a refused command takes no place, so each entry in the
  // table meets the same condition.
  for (const auto& [command, args] : kSendingCommands) {
    EXPECT_EQ(answer_text(command_table(), command, args), "error: Audio engine command ring buffer full") << command;
  }
  // The switch was off, so the snap was attempted: the stored 1.0 stays.
  EXPECT_EQ(params().deck(0, DeckParam::SyncEnabled), 1.0f);
  // Parameter writes do not use the ring.
  EXPECT_EQ(answer_text(command_table(), "set_deck_param", R"({"deck":0,"param":"ChannelFader","value":0.5})"),
            "null");
  EXPECT_EQ(params().deck(0, DeckParam::ChannelFader), 0.5f);

  taken_commands().hold = false;
  // The record reaches kCapacity once the markers pushed above have been taken, which leaves room
  // in the ring for the command that follows.
  EXPECT_TRUE(test::wait_for([&] { return taken_commands().copy().size() == RezoreCommandRing::kCapacity; },
                             std::chrono::seconds(30)));
  EXPECT_EQ(answer_text(command_table(), "deck_exit_loop", R"({"deck":0})"), "null");
}

TEST_F(EngineCommandFixture, DeckTransportCommandsShowInTheSnapshot) {
  start_engine();
  // A silent 20-second track at 120 BPM: one beat is 24000 frames at 48 kHz.
  auto track = make_ref<DecodedAudio>();
  // The frame count and both channel vectors have to agree: 20 * 48000 = 960000 samples each.
  track->sample_rate = 48000;
  track->frames = 20 * 48000;
  track->left.assign(track->frames, 0.0f);
  track->right.assign(track->frames, 0.0f);
  auto grid = make_ref<BeatGrid>();
  // One anchor is enough for a steady tempo: beat 0 at frame 0, then a beat every 48000 * 60 / 120
  // = 24000 frames.
  grid->anchors = {GridAnchor{0, 0, 120.0}};
  // The track goes straight to the engine on deck 0, with no library entry or audio file. Both
  // references are moved into the command and must not be used afterwards.
  ASSERT_TRUE(rezore_send_command(*engine_, make_load_track_command(0, 1, 1.0f, std::move(track), std::move(grid))));

  // No deck offset is added after the header, so this reads the first deck's record, deck 0; the
  // loop reader below does the same.
  const auto playhead = [](const TelemetryBytes& t) {
    return snapshot_field<double>(t, kSnapshotHeaderBytes + deck_snapshot::kPlayheadFrame);
  };
  const auto loop = [](const TelemetryBytes& t) {
    return std::pair{snapshot_field<int64_t>(t, kSnapshotHeaderBytes + deck_snapshot::kLoopStartFrame),
                     snapshot_field<int64_t>(t, kSnapshotHeaderBytes + deck_snapshot::kLoopEndFrame)};
  };

  ASSERT_EQ(answer_text(command_table(), "deck_seek", R"({"deck":0,"targetFrame":96000})"), "null");
  // Exact comparison works because the deck is not playing: the playhead moves only when a command
  // moves it.
  EXPECT_EQ(playhead(fresh_telemetry()), 96000.0);
  ASSERT_EQ(answer_text(command_table(), "deck_beat_jump", R"({"deck":0,"beats":4})"), "null");
  // Four beats on from the seek: 96000 + 4 * 24000 = 192000.
  EXPECT_EQ(playhead(fresh_telemetry()), 192000.0);
  // The whole 64-bit index reaches the engine: 2^32 is not deck 0.
  ASSERT_EQ(answer_text(command_table(), "deck_seek", R"({"deck":4294967296,"targetFrame":0})"), "null");
  // An index cut to 32 bits would turn 4294967296 into 0 and send deck 0 back to the start.
  EXPECT_EQ(playhead(fresh_telemetry()), 192000.0);
  ASSERT_EQ(answer_text(command_table(), "deck_auto_loop", R"({"deck":0,"beats":4})"), "null");
  // The loop begins at the playhead and spans four beats: 192000 + 4 * 24000 = 288000.
  EXPECT_EQ(loop(fresh_telemetry()), (std::pair<int64_t, int64_t>{192000, 288000}));
  ASSERT_EQ(answer_text(command_table(), "deck_exit_loop", R"({"deck":0})"), "null");
  // Both ends read -1 when the deck has no loop; 0 could not say that, being a valid frame.
  EXPECT_EQ(loop(fresh_telemetry()), (std::pair<int64_t, int64_t>{-1, -1}));

  ASSERT_EQ(answer_text(command_table(), "set_sandbox_mode", R"({"enabled":true})"), "null");
  // Sandbox mode shows in two places, the snapshot's global flags and the parameter block, and
  // both must agree.
  EXPECT_TRUE(global_flags_of(fresh_telemetry()) & global_flags::kSandboxActive);
  EXPECT_EQ(params().global(GlobalParam::SandboxModeEnabled), 1.0f);
}

}  // namespace
}  // namespace qv
