// Deck commands applied to the render state: jumps, cue, loops, loop roll, sync, load and stems.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_render.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_telemetry.h"
#include "audio/render_state.h"
#include "deck_fixture.h"

namespace qv {
namespace {

RezoreCommand command(RezoreCommandKind kind, uint64_t deck, bool flag_a = false) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(kind);
  c.target = deck;
  c.flag_a = flag_a ? 1 : 0;
  return c;
}

RezoreCommand with_f64(RezoreCommand c, double v) {
  c.payload_a = payload_from_f64(v);
  return c;
}

RezoreCommand with_frames(RezoreCommand c, uint64_t a, uint64_t b = 0) {
  c.payload_a = a;
  c.payload_b = b;
  return c;
}

struct Engine {
  RenderState s;
  Engine() {
    s.params = make_param_block();
    for (size_t d = 0; d < kDeckCount; ++d) s.decks[d] = deck_new(d, 48000);
  }
  void apply(RezoreCommand c) { rezore_apply_command(s, c); }
  void load(size_t deck, Ref<DecodedAudio> track, Ref<BeatGrid> grid, uint32_t generation = 0) {
    apply(make_load_track_command(static_cast<uint32_t>(deck), generation, 1.0f, std::move(track), std::move(grid)));
  }
  DeckState& deck(size_t d) { return s.decks[d]; }
  ParamBlock& params() { return *s.params; }
  // Renders one block and answers its left output.
  std::vector<float> render(size_t d, size_t frames, bool lone = false) {
    std::vector<float> buf(4 * frames);
    DeckCallInputs in;
    in.lone_deck = lone;
    deck_render_block(s.decks[d], *s.params, in, {&buf[0], &buf[frames], &buf[2 * frames], &buf[3 * frames]}, frames);
    buf.resize(frames);
    return buf;
  }
};

Ref<BeatGrid> bpm_grid(double bpm) { return test::grid_of({{0, 0, bpm}}); }

TEST(DeckCommands, SeekThenBeatJumpOnAStoppedDeckLandsOnTheBeatArithmetic) {
  // 128 BPM at 44.1 kHz: a beat is 44100 × 60 / 128 = 20671.875 frames; 44100 + 4 beats = 126787.5.
  Engine e;
  e.load(0, test::constant_track(0.1f, 44100, 441000), bpm_grid(128.0));
  e.apply(with_frames(command(RezoreCommandKind::Seek, 0), 44100));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 44100.0);
  e.apply(with_f64(command(RezoreCommandKind::BeatJump, 0), 4.0));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 126787.5);
  EXPECT_DOUBLE_EQ(e.deck(0).slip_position, 44100.0);  // a beat jump leaves the slip position
  e.apply(with_f64(command(RezoreCommandKind::BeatJump, 0), -100.0));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 0.0);
  e.apply(with_f64(command(RezoreCommandKind::BeatJump, 0), NAN));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 0.0);
}

TEST(DeckCommands, QuantizedSeekOnAStoppedDeckJumpsAtOnceToTheNearestBeat) {
  // Empty grid at 44.1 kHz: 128 BPM from frame 0; 44100 is 2.13 beats, so beat 2 = 41343.75,
  // truncated to 41343.
  Engine e;
  e.load(0, test::constant_track(0.1f, 44100, 441000), make_ref<BeatGrid>());
  e.apply(with_frames(command(RezoreCommandKind::Seek, 0, true), 44100));
  EXPECT_FALSE(e.deck(0).pending_jump);
  EXPECT_DOUBLE_EQ(e.deck(0).position, 41343.0);
  EXPECT_EQ(e.params().deck(0, DeckParam::Play), 0.0f);
}

TEST(DeckCommands, QuantizedHotCueOnAPlayingDeckWaitsAndThenStartsAsAsked) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), bpm_grid(120.0));
  e.params().set_deck(0, DeckParam::Play, 1.0f);
  RezoreCommand c = with_frames(command(RezoreCommandKind::HotCueJump, 0, true), 50000);
  c.flag_b = 1;
  e.apply(c);
  EXPECT_TRUE(e.deck(0).pending_jump);
  EXPECT_EQ(e.deck(0).pending_target, 48000u);
  EXPECT_TRUE(e.deck(0).pending_play);
  // Unquantized: at once, and flag_b starts the deck.
  e.params().set_deck(0, DeckParam::Play, 0.0f);
  e.apply(c = with_frames(command(RezoreCommandKind::HotCueJump, 0, false), 50000));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 50000.0);
  EXPECT_EQ(e.params().deck(0, DeckParam::Play), 0.0f);
}

TEST(DeckCommands, CuePointAndCueReturn) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), test::grid_of({{1200, 0, 120.0}}));
  EXPECT_EQ(e.deck(0).cue_point, 1200u);  // the grid's first beat
  e.deck(0).position = 5000.75;
  e.apply(command(RezoreCommandKind::SetCuePoint, 0));
  EXPECT_EQ(e.deck(0).cue_point, 5000u);
  e.apply(with_frames(command(RezoreCommandKind::SetCuePoint, 0), 1, 7777));
  EXPECT_EQ(e.deck(0).cue_point, 7777u);
  e.deck(0).position = 100.0;
  e.apply(command(RezoreCommandKind::CueReturn, 0, true));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 7777.0);
  EXPECT_EQ(e.params().deck(0, DeckParam::Play), 1.0f);
  EXPECT_EQ(e.params().deck(0, DeckParam::CueActive), 1.0f);
  e.apply(command(RezoreCommandKind::CueReturn, 0, false));
  EXPECT_EQ(e.params().deck(0, DeckParam::Play), 0.0f);
  EXPECT_EQ(e.params().deck(0, DeckParam::CueActive), 0.0f);
}

TEST(DeckCommands, AutoLoopTogglesAndABeatJumpCarriesTheLoop) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), bpm_grid(120.0));
  e.deck(0).position = 1000.0;  // quantized to a quarter beat (6000 frames): 0
  e.apply(with_f64(command(RezoreCommandKind::AutoLoop, 0), 4.0));
  EXPECT_TRUE(e.deck(0).loop_active);
  EXPECT_EQ(e.deck(0).loop_in, 0u);
  EXPECT_EQ(e.deck(0).loop_out, 96000u);
  e.apply(with_f64(command(RezoreCommandKind::BeatJump, 0), 2.0));
  EXPECT_EQ(e.deck(0).loop_in, 48000u);
  EXPECT_EQ(e.deck(0).loop_out, 144000u);
  e.apply(with_f64(command(RezoreCommandKind::AutoLoop, 0), 4.0));
  EXPECT_FALSE(e.deck(0).loop_active);
  // Too close to the end: a loop of 64 frames or less is not set.
  e.deck(0).position = 479960.0;
  e.apply(with_f64(command(RezoreCommandKind::AutoLoop, 0), 4.0));
  EXPECT_FALSE(e.deck(0).loop_active);
}

struct ScaleCase {
  uint64_t loop_in, loop_out;
  double factor;
  uint64_t expected_out;
};

void PrintTo(const ScaleCase& c, std::ostream* os) { *os << (c.loop_out - c.loop_in) << " frames x " << c.factor; }

class DeckLoopScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(DeckLoopScale, KeepsTheMinimumAndRoundsHalvesAwayFromZero) {
  const ScaleCase c = GetParam();
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 10000), make_ref<BeatGrid>());
  e.apply(with_frames(command(RezoreCommandKind::SetLoop, 0, true), c.loop_in, c.loop_out));
  e.apply(with_f64(command(RezoreCommandKind::LoopScale, 0), c.factor));
  EXPECT_EQ(e.deck(0).loop_in, c.loop_in);
  EXPECT_EQ(e.deck(0).loop_out, c.expected_out);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeckLoopScale,
                         testing::Values(ScaleCase{1000, 1300, 0.5, 1256},   // 150 -> minimum 256
                                         ScaleCase{1000, 2001, 0.5, 1501},   // 500.5 -> 501
                                         ScaleCase{1000, 2000, 2.0, 3000},
                                         ScaleCase{9000, 9800, 2.0, 10000},  // stops at the track's end
                                         ScaleCase{1000, 2000, -3.0, 1256},
                                         ScaleCase{1000, 2000, NAN, 2000}));

TEST(DeckCommands, LoopRollReturnsToWhereTheSlipPositionRanOn) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), bpm_grid(120.0));
  e.deck(0).position = e.deck(0).slip_position = 48000.0;
  e.deck(0).speed = 1.0;
  e.params().set_deck(0, DeckParam::Play, 1.0f);
  e.apply(with_f64(command(RezoreCommandKind::LoopRoll, 0, true), 0.25));
  EXPECT_TRUE(e.deck(0).roll_active);
  EXPECT_EQ(e.params().deck(0, DeckParam::SlipMode), 1.0f);
  EXPECT_EQ(e.deck(0).loop_in, 48000u);
  EXPECT_EQ(e.deck(0).loop_out, 54000u);
  e.render(0, 20000);
  EXPECT_GE(e.deck(0).position, 48000.0);
  EXPECT_LT(e.deck(0).position, 54000.0);
  EXPECT_DOUBLE_EQ(e.deck(0).slip_position, 68000.0);
  e.apply(command(RezoreCommandKind::LoopRoll, 0, false));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 68000.0);
  EXPECT_FALSE(e.deck(0).loop_active);
  EXPECT_FALSE(e.deck(0).roll_active);
  EXPECT_EQ(e.params().deck(0, DeckParam::SlipMode), 0.0f);
  // Releasing without a running roll leaves the position alone.
  e.deck(0).position = 1234.0;
  e.apply(command(RezoreCommandKind::LoopRoll, 0, false));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 1234.0);
}

TEST(DeckCommands, SyncToMasterMatchesTempoAndSnapsThePhase) {
  // Master 128 BPM, own 120 BPM, range 0.08: slider (128/120 - 1) / 0.08 = 0.8333…, and the
  // deck then runs at 120 × (1 + 0.8333… × 0.08) = 128 BPM.
  Engine e;
  e.load(0, test::constant_track(0.1f, 44100, 441000), bpm_grid(128.0));
  e.load(1, test::constant_track(0.1f, 44100, 441000), bpm_grid(120.0));
  e.params().set_deck(1, DeckParam::SyncEnabled, 1.0f);
  e.deck(0).position = 0.0;     // master phase 0
  e.deck(1).position = 5000.0;  // 120 BPM: 0.227 beats in
  e.apply(command(RezoreCommandKind::SyncToMaster, 1));
  EXPECT_NEAR(e.params().deck(1, DeckParam::PitchSlider), 0.8333333f, 1e-6f);
  std::array<uint8_t, kDeckSnapshotBytes> bytes{};
  deck_telemetry_snapshot(e.deck(1), e.params(), bytes);
  float effective_bpm = 0.0f;
  std::memcpy(&effective_bpm, &bytes[deck_snapshot::kEffectiveBpm], 4);
  EXPECT_NEAR(effective_bpm, 128.0f, 1e-4f);
  EXPECT_NEAR(e.deck(1).position, 0.0, 0.01);  // pulled back to the beat, not before frame 0
  EXPECT_GE(e.deck(1).position, 0.0);

  // Addressed to the master itself: nothing happens.
  e.params().set_deck(0, DeckParam::SyncEnabled, 1.0f);
  e.deck(0).position = 3000.0;
  e.apply(command(RezoreCommandKind::SyncToMaster, 0));
  EXPECT_DOUBLE_EQ(e.deck(0).position, 3000.0);
  EXPECT_EQ(e.params().deck(0, DeckParam::PitchSlider), 0.0f);
}

// A grid that reads a track at half or double its tempo (half-time drums, or a DJ mixing
// hip-hop into drum & bass) syncs in the octave nearest the master, instead of slamming into the
// pitch range's limit and playing out of time.
TEST(DeckCommands, SyncTakesTheOctaveNearestTheMaster) {
  struct Case {
    double own_bpm, master_bpm, octave;
  };
  const Case cases[] = {
      {70.0, 130.0, 2.0}, {87.0, 124.0, 2.0},  {174.0, 124.0, 1.0}, {140.0, 130.0, 1.0},
      {180.0, 90.0, 0.5}, {174.0, 90.0, 0.5},  {128.0, 128.0, 1.0}, {100.0, 141.0, 1.0},
      {90.0, 174.0, 2.0}, {65.0, 0.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sync_octave(c.own_bpm, c.master_bpm), c.octave) << c.own_bpm << " to " << c.master_bpm;
  }

  // A 140 BPM track read at 70 synced to a 130 BPM master: it plays at 130/140, shows 70 × that,
  // and its snap counts the master's beats at twice its own.
  Engine e;
  e.load(0, test::constant_track(0.1f, 44100, 4410000), bpm_grid(130.0));
  e.load(1, test::constant_track(0.1f, 44100, 4410000), bpm_grid(70.0));
  e.params().set_deck(1, DeckParam::SyncEnabled, 1.0f);
  e.deck(0).position = 0.0;  // master phase 0
  const double own_beat = 44100.0 * 60.0 / 70.0;
  e.deck(1).position = own_beat * 10.5;  // half its own beat in: on a beat of the octave above
  e.apply(command(RezoreCommandKind::SyncToMaster, 1));
  EXPECT_NEAR(e.params().deck(1, DeckParam::PitchSlider), (130.0 / 140.0 - 1.0) / 0.08, 1e-6);
  std::array<uint8_t, kDeckSnapshotBytes> bytes{};
  deck_telemetry_snapshot(e.deck(1), e.params(), bytes);
  float effective_bpm = 0.0f;
  std::memcpy(&effective_bpm, &bytes[deck_snapshot::kEffectiveBpm], 4);
  EXPECT_NEAR(effective_bpm, 65.0f, 1e-3f);
  EXPECT_NEAR(e.deck(1).position, own_beat * 10.5, 0.01);
  // 0.2 of its own beat past a beat is 0.4 of a beat of the octave: the snap pulls it back.
  e.deck(1).position = own_beat * 10.2;
  e.apply(command(RezoreCommandKind::SyncToMaster, 1));
  EXPECT_NEAR(e.deck(1).position, own_beat * 10.0, 0.01);
}

// Sync pressed on a deck playing its own tempo far from the master's: the switch and the snap
// land in the same call, before the render has moved the pitch, so the deck's speed still has
// to ramp down to the master's tempo (a 20 ms flam for 174 BPM read at 87, synced to 124, when
// the snap ignores it). Pressed just after both decks started, the master's start ramp is
// running too.
TEST(DeckCommands, ASnapWhileTheDecksRampStaysOnTheBeat) {
  for (const int blocks_played : {20, 1}) {
    SCOPED_TRACE(blocks_played);
    Engine e;
    e.load(0, test::constant_track(0.1f, 44100, 4410000), bpm_grid(124.0));
    e.load(1, test::constant_track(0.1f, 44100, 4410000), bpm_grid(87.0));
    for (const size_t d : {0, 1}) e.params().set_deck(d, DeckParam::Play, 1.0f);
    e.params().set_deck(1, DeckParam::PitchRangePct, 0.5f);
    e.deck(1).position = 88200.0;
    for (int block = 0; block < blocks_played; ++block) {
      for (const size_t d : {0, 1}) e.render(d, 240);
    }
    e.params().set_deck(1, DeckParam::SyncEnabled, 1.0f);
    e.apply(command(RezoreCommandKind::SyncToMaster, 1));
    for (int block = 0; block < 200; ++block) {  // one second
      for (const size_t d : {0, 1}) e.render(d, 240);
    }
    const double master_beat_ms = 60000.0 / 124.0;
    EXPECT_NEAR(deck_phase_distance(e.deck(1), deck_beat_phase(e.deck(0)), 2.0) * master_beat_ms, 0.0, 0.05);
  }
}

TEST(DeckCommands, SyncNudgeFollowsThePhaseDistanceWithinHalfAPercent) {
  DeckState deck = deck_new(1, 48000);
  auto params = make_param_block();
  deck_load_track(deck, test::constant_track(0.1f, 48000, 480000), bpm_grid(120.0), 1.0f);
  params->set_deck(1, DeckParam::SyncEnabled, 1.0f);
  deck.position = 0.0;  // phase 0
  deck_sync_to_master(deck, *params, 120.0, 0.1);
  EXPECT_NEAR(deck.phase_nudge, 0.0015, 1e-7);
  deck_sync_to_master(deck, *params, 120.0, 0.9);  // the nearer way is backwards
  EXPECT_NEAR(deck.phase_nudge, -0.0015, 1e-7);
  deck_sync_to_master(deck, *params, 120.0, 0.45);
  EXPECT_NEAR(deck.phase_nudge, 0.005, 1e-9);
  params->set_deck(1, DeckParam::MasterDeckFlag, 1.0f);
  deck_sync_to_master(deck, *params, 120.0, 0.45);
  EXPECT_EQ(deck.phase_nudge, 0.0);
}

TEST(DeckCommands, EmergencyLoopCommandAndExitLoop) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), bpm_grid(120.0));
  e.deck(0).position = 200000.0;
  e.apply(command(RezoreCommandKind::EmergencyLoop, 0));
  EXPECT_TRUE(e.deck(0).emergency_loop);
  EXPECT_EQ(e.deck(0).loop_in, 200000u);  // four beats from the position
  EXPECT_EQ(e.deck(0).loop_out, 296000u);
  EXPECT_DOUBLE_EQ(e.deck(0).position, 200000.0);
  e.deck(0).position = 479000.0;  // near the end: the loop ends at the last frame instead
  e.apply(command(RezoreCommandKind::EmergencyLoop, 0));
  EXPECT_EQ(e.deck(0).loop_out, 479999u);
  EXPECT_EQ(e.deck(0).loop_in, 383999u);
  EXPECT_DOUBLE_EQ(e.deck(0).position, 479000.0);
  e.apply(command(RezoreCommandKind::ExitLoop, 0));
  EXPECT_FALSE(e.deck(0).loop_active);
  EXPECT_FALSE(e.deck(0).emergency_loop);
}

TEST(DeckCommands, LoadTrackForADeckAbove3ReleasesWhatItCarries) {
  Engine e;
  Ref<DecodedAudio> track = test::constant_track(0.1f, 48000, 100);
  Ref<BeatGrid> grid = bpm_grid(120.0);
  e.apply(make_load_track_command(4, 0, 1.0f, track, grid));
  EXPECT_EQ(track->ref_count(), 1u);
  EXPECT_EQ(grid->ref_count(), 1u);
  for (size_t d = 0; d < kDeckCount; ++d) EXPECT_FALSE(e.deck(d).track);
  e.apply(with_f64(command(RezoreCommandKind::AutoLoop, 7), 4.0));  // ignored, no crash
}

TEST(DeckCommands, StaleStemsAreRetiredAndNeverPlayed) {
  Engine e;
  Ref<StemSet> old_stems = make_ref<StemSet>();
  Ref<StemSet> new_stems = make_ref<StemSet>();
  e.load(0, test::constant_track(0.1f, 48000, 100000), make_ref<BeatGrid>(), 1);
  e.apply(make_attach_stems_command(0, 1, new_stems));
  EXPECT_EQ(e.deck(0).stems, new_stems);
  e.load(0, test::constant_track(0.2f, 48000, 100000), make_ref<BeatGrid>(), 2);
  EXPECT_FALSE(e.deck(0).stems);             // a load takes the old stems away
  EXPECT_EQ(new_stems->ref_count(), 1u);     // and retires them
  e.apply(make_attach_stems_command(0, 1, old_stems));  // made for the previous load
  EXPECT_FALSE(e.deck(0).stems);
  EXPECT_EQ(old_stems->ref_count(), 1u);
}

// A track loaded before its analysis finished plays on its placeholders (no grid, unity gain);
// when the analysis lands, the deck takes its grid and gain where it plays: no jump, no click.
TEST(DeckCommands, AnalysisLandingAfterTheLoadKeepsThePlayingDeckWhereItIs) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 480000), make_ref<BeatGrid>(), 3);
  e.params().set_deck(0, DeckParam::Play, 1.0f);
  e.params().set_deck(0, DeckParam::KeyLockEnabled, 0.0f);
  std::vector<float> before;
  for (int i = 0; i < 40; ++i) before = e.render(0, 256);  // past the start ramp and the smoothing
  const double position = e.deck(0).position;
  EXPECT_EQ(e.deck(0).cue_point, 0u);

  Ref<BeatGrid> analysed = test::grid_of({{4800, 0, 124.0}});
  e.apply(make_track_analysis_command(0, 3, 2.0f, analysed));
  EXPECT_EQ(e.deck(0).grid, analysed);
  EXPECT_EQ(e.deck(0).load_gain, 2.0f);
  EXPECT_EQ(e.deck(0).position, position);
  EXPECT_EQ(e.deck(0).cue_point, 4800u);  // it sat where the load put it: on the old origin
  EXPECT_NEAR(deck_tempo_bpm(e.deck(0)), 124.0, 1e-9);

  // The level doubles through the trim's 5 ms smoothing.
  float last = before.back();
  float largest_step = 0.0f;
  std::vector<float> after;
  for (int i = 0; i < 20; ++i) {
    after = e.render(0, 256);
    for (const float x : after) {
      largest_step = std::max(largest_step, std::abs(x - last));
      last = x;
    }
  }
  EXPECT_NEAR(after.back(), 2.0f * before.back(), 1e-4f);
  EXPECT_LT(largest_step, 0.002f) << "a step of the doubled level's 0.1 in one sample would click";

  // An analysis made for the track loaded before is never applied, and its grid is retired.
  Ref<BeatGrid> stale = test::grid_of({{0, 0, 90.0}});
  e.apply(make_track_analysis_command(0, 2, 1.0f, stale));
  EXPECT_EQ(e.deck(0).grid, analysed);
  EXPECT_EQ(e.deck(0).load_gain, 2.0f);
  EXPECT_EQ(stale->ref_count(), 1u);
}

TEST(DeckCommands, LoadResetsTransportAndToneButKeepsTrimAndFader) {
  Engine e;
  e.load(0, test::constant_track(0.1f, 48000, 100000), make_ref<BeatGrid>());
  DeckState& d = e.deck(0);
  d.position = 500.0;
  d.speed = 1.0;
  d.loop_active = d.pending_jump = d.emergency_loop = true;
  d.tone.eq.sections[3].s1[0] = 0.25;
  d.tone.eq.low_gain = 0.5f;
  d.tone.colour.value = 0.7f;
  d.tone.trim_gain = 2.0f;
  d.tone.fader_gain = 0.3f;
  RezoreCommand load = make_load_track_command(0, 5, 7.0f, test::constant_track(0.1f, 48000, 100),
                                               test::grid_of({{300, 0, 120.0}}));
  e.apply(load);
  EXPECT_EQ(d.load_generation, 5u);
  EXPECT_EQ(d.load_gain, 3.0f);
  EXPECT_EQ(d.cue_point, 300u);
  EXPECT_EQ(d.position, 0.0);
  EXPECT_EQ(d.speed, 0.0);
  EXPECT_FALSE(d.loop_active || d.pending_jump || d.emergency_loop);
  EXPECT_EQ(d.tone.eq.sections[3].s1[0], 0.0);
  EXPECT_EQ(d.tone.eq.low_gain, 1.0f);
  EXPECT_EQ(d.tone.colour.value, 0.0f);
  EXPECT_EQ(d.tone.trim_gain, 2.0f);
  EXPECT_EQ(d.tone.fader_gain, 0.3f);
}

}  // namespace
}  // namespace qv
