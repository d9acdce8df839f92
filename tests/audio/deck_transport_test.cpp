// Deck transport: ramps, reverse and slip, loops, the waiting quantized jump, the end of the
// track with the dead-air guard, and the rate change.
#include <gtest/gtest.h>

#include "audio/deck/deck_grid.h"
#include "audio/master_deck.h"
#include "deck_fixture.h"

namespace qv {
namespace {

using test::DeckRig;

TEST(DeckTransport, StartRampFromRestFollowsTheRampArithmetic) {
  // 44.1 kHz on a 48 kHz render: base 0.91875, reached after 0.02 s = 960 frames; the ramp
  // covers 0.91875 × 961 / 2 frames, then 64 frames at full speed: about 500.26, not 1024 × base.
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 44100, 100000));
  rig.set(DeckParam::Play, 1.0f);
  rig.render(959);
  EXPECT_LT(rig.deck.speed, 0.91875);
  rig.render(1);
  EXPECT_DOUBLE_EQ(rig.deck.speed, 0.91875);
  rig.render(64);
  EXPECT_NEAR(rig.deck.position, 500.26, 0.01);
}

TEST(DeckTransport, ZeroStopRampStillTakesTheMinimumRamp) {
  DeckRig rig;  // 48 kHz track on 48 kHz: base 1, minimum ramp 0.002 s = 96 frames
  rig.load(test::constant_track(0.1f, 48000, 100000));
  rig.deck.speed = 1.0;
  rig.set(DeckParam::StopRampSec, 0.0f);
  rig.render(1);
  EXPECT_NEAR(rig.deck.speed, 1.0 - 1.0 / 96.0, 1e-12);
  rig.render(47);
  EXPECT_NEAR(rig.deck.speed, 0.5, 1e-9);
  rig.render(50);
  EXPECT_EQ(rig.deck.speed, 0.0);
}

TEST(DeckTransport, ReverseRunsThePositionAndTheSlipPositionBackwards) {
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 100000));
  rig.deck.position = rig.deck.slip_position = 50000.0;
  rig.deck.speed = -1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.set(DeckParam::ReverseMode, 1.0f);
  rig.render(1000);
  EXPECT_DOUBLE_EQ(rig.deck.position, 49000.0);
  EXPECT_DOUBLE_EQ(rig.deck.slip_position, 49000.0);
}

struct LoopWrapCase {
  double position;
  double speed;
  double expected;
};

void PrintTo(const LoopWrapCase& c, std::ostream* os) { *os << "from " << c.position << " at speed " << c.speed; }

class DeckLoopWrap : public testing::TestWithParam<LoopWrapCase> {};

TEST_P(DeckLoopWrap, WrapsForwardAndBackwardsInReverse) {
  const LoopWrapCase c = GetParam();
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 100000));
  rig.deck.loop_in = 1000;
  rig.deck.loop_out = 2000;
  rig.deck.loop_active = true;
  rig.deck.position = c.position;
  rig.deck.speed = c.speed;
  rig.set(DeckParam::Play, 1.0f);
  rig.set(DeckParam::ReverseMode, c.speed < 0 ? 1.0f : 0.0f);
  rig.render(1);
  EXPECT_DOUBLE_EQ(rig.deck.position, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeckLoopWrap,
                         testing::Values(LoopWrapCase{1999.5, 1.0, 1000.5},    // past the end: back by the length
                                         LoopWrapCase{1500.0, 1.0, 1501.0},    // inside: plays on
                                         LoopWrapCase{1000.25, -1.0, 1999.25},  // reverse across the start
                                         LoopWrapCase{999.0, 1.0, 1000.0}));   // forward from before: no wrap

TEST(DeckTransport, LoopEndingAtTheTrackEndKeepsLooping) {
  // An auto loop in the last beats ends at the frame count; reaching the last frame inside it
  // must wrap, not stop the deck.
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 100000));
  rig.deck.loop_in = 99000;
  rig.deck.loop_out = 100000;
  rig.deck.loop_active = true;
  rig.deck.position = 99998.5;
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.render(2);
  EXPECT_EQ(rig.get(DeckParam::Play), 1.0f);
  EXPECT_DOUBLE_EQ(rig.deck.position, 99000.5);
}

TEST(DeckTransport, QuantizedJumpWaitsUntilThePhasePasses097) {
  // 120 BPM at 48 kHz: 24000 frames a beat. From phase 0.5 the jump fires when the position
  // passes 0.97 × 24000 = 23280.
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 200000), test::grid_of({{0, 0, 120.0}}));
  rig.deck.position = rig.deck.slip_position = 12000.5;
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.deck.pending_jump = true;
  rig.deck.pending_target = 48000;
  rig.render(11279);
  EXPECT_TRUE(rig.deck.pending_jump);
  EXPECT_DOUBLE_EQ(rig.deck.position, 23279.5);  // phase 0.96998
  rig.render(1);                                  // 23280.5: phase 0.97002
  EXPECT_FALSE(rig.deck.pending_jump);
  EXPECT_DOUBLE_EQ(rig.deck.position, 48000.0);
  EXPECT_DOUBLE_EQ(rig.deck.slip_position, 23280.5);  // a waiting jump leaves the slip position
  rig.render(1);
  EXPECT_DOUBLE_EQ(rig.deck.slip_position, 48001.0);  // which follows on the next frame
}

TEST(DeckTransport, StoppingFiresAWaitingJumpAtOnce) {
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 200000), test::grid_of({{0, 0, 120.0}}));
  rig.deck.position = 12000.0;
  rig.deck.pending_jump = true;
  rig.deck.pending_target = 48000;
  rig.deck.pending_play = true;
  rig.render(1);
  EXPECT_FALSE(rig.deck.pending_jump);
  EXPECT_DOUBLE_EQ(rig.deck.position, 48000.0);
  EXPECT_EQ(rig.get(DeckParam::Play), 1.0f);
}

TEST(DeckTransport, TrackEndStopsADeckWhenAnotherPlays) {
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 240000), test::grid_of({{0, 0, 120.0}}));
  rig.deck.position = 239000.0;
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.inputs.lone_deck = false;
  rig.render(2000);
  EXPECT_EQ(rig.get(DeckParam::Play), 0.0f);
  EXPECT_DOUBLE_EQ(rig.deck.position, 239999.0);
  EXPECT_FALSE(rig.deck.loop_active);
}

TEST(DeckTransport, DeadAirGuardHoldsALoneDeckInAFourBeatLoop) {
  // 120 BPM at 48 kHz: four beats are 96000 frames, ending at the last frame.
  DeckRig rig;
  rig.load(test::constant_track(0.1f, 48000, 240000), test::grid_of({{0, 0, 120.0}}));
  rig.deck.position = 239000.0;
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.inputs.lone_deck = true;
  rig.render(2000);
  EXPECT_EQ(rig.get(DeckParam::Play), 1.0f);
  EXPECT_TRUE(rig.deck.loop_active);
  EXPECT_TRUE(rig.deck.emergency_loop);
  EXPECT_EQ(rig.deck.loop_out, 239999u);
  EXPECT_EQ(rig.deck.loop_in, 239999u - 96000u);
  EXPECT_GE(rig.deck.position, 143999.0);
  EXPECT_LT(rig.deck.position, 239999.0);
  // The render's flag: armed, no autoplay, exactly one deck playing a track.
  DeckArray decks{deck_new(0, 48000), deck_new(1, 48000), deck_new(2, 48000), deck_new(3, 48000)};
  auto params = make_param_block();
  deck_load_track(decks[0], test::constant_track(0.1f, 48000, 4096), make_ref<BeatGrid>(), 1.0f);
  deck_load_track(decks[1], test::constant_track(0.1f, 48000, 4096), make_ref<BeatGrid>(), 1.0f);
  params->set_deck(0, DeckParam::Play, 1.0f);
  EXPECT_TRUE(lone_deck_playing(*params, decks));
  params->set_deck(1, DeckParam::Play, 1.0f);
  EXPECT_FALSE(lone_deck_playing(*params, decks));
  params->set_deck(1, DeckParam::Play, 0.0f);
  params->set_global(GlobalParam::AutomixActive, 1.0f);
  EXPECT_FALSE(lone_deck_playing(*params, decks));
}

TEST(DeckTransport, NonFiniteTransportParametersActAsTheirDefaults) {
  DeckRig clean, odd;
  for (DeckRig* r : {&clean, &odd}) {
    r->load(test::sine_track(440.0, 44100, 100000));
    r->set(DeckParam::Play, 1.0f);
  }
  odd.set(DeckParam::PitchSlider, NAN);
  odd.set(DeckParam::PitchNudge, INFINITY);
  odd.set(DeckParam::StartRampSec, NAN);
  odd.set(DeckParam::KeyShiftSemitones, -INFINITY);
  clean.render(4000);
  odd.render(4000);
  EXPECT_EQ(odd.deck.position, clean.deck.position);
  EXPECT_EQ(odd.post_l, clean.post_l);
}

TEST(DeckTransport, RateChangeKeepsTrackAndPositionAndRebuildsTheKeyLockWindow) {
  DeckRig rig;
  EXPECT_EQ(rig.deck.keylock.window_frames, 1536u);
  rig.load(test::sine_track(440.0, 44100, 100000));
  rig.set(DeckParam::Play, 1.0f);
  rig.render(5000);
  const double position = rig.deck.position;
  const double eq_state = rig.deck.tone.eq.sections[0].s1[0];
  ASSERT_NE(eq_state, 0.0);
  deck_set_sample_rate(rig.deck, 44100);
  EXPECT_EQ(rig.deck.keylock.window_frames, 1412u);
  EXPECT_EQ(rig.deck.keylock.hop_frames, 706u);
  EXPECT_EQ(rig.deck.output_sample_rate, 44100u);
  EXPECT_DOUBLE_EQ(rig.deck.position, position);
  EXPECT_TRUE(rig.deck.track);
  EXPECT_EQ(rig.deck.tone.eq.sections[0].s1[0], eq_state);
  rig.render(2000);
  EXPECT_EQ(rig.deck.speed, 1.0);  // ramped to the new base, 44.1 kHz on 44.1 kHz
}

}  // namespace
}  // namespace qv
