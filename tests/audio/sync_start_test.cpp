// A synced deck against the master through the whole render: a start lands on the master's
// beat, and sync that cannot hold (out of the pitch range, no beat) says so and moves nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_sync.h"
#include "audio/deck/deck_telemetry.h"
#include "audio/render_state.h"
#include "audio/telemetry_snapshot.h"
#include "deck_fixture.h"

namespace qv {
namespace {

struct Engine {
  RezoreCommandRing::Producer commands;
  TelemetryBuffer::Reader telemetry;
  RenderState state;

  Engine() {
    auto [producer, consumer] = RezoreCommandRing::make();
    auto [writer, reader] = TelemetryBuffer::make();
    commands = std::move(producer);
    telemetry = std::move(reader);
    state = rezore_new(48000, 2, make_param_block(), std::move(consumer), std::move(writer));
  }
  ParamBlock& params() { return *state.params; }
  DeckState& deck(size_t d) { return state.decks[d]; }
  // Renders `calls` device buffers of `frames` frames each.
  void render(int calls, size_t frames = 480) {
    std::vector<float> out(frames * state.channels);
    for (int i = 0; i < calls; ++i) rezore_render(state, out.data(), out.size());
  }
  void load(uint32_t deck, Ref<BeatGrid> grid) {
    ASSERT_TRUE(commands.push(make_load_track_command(deck, 1, 1.0f, test::constant_track(0.1f, 44100, 44100 * 30),
                                                      std::move(grid))));
    render(1);
  }
  uint32_t flags(size_t d) {
    uint32_t v;
    std::memcpy(&v, telemetry.read().data() + kSnapshotHeaderBytes + d * kDeckSnapshotBytes + deck_snapshot::kFlags,
                sizeof v);
    return v;
  }
};

Ref<BeatGrid> bpm_grid(double bpm, uint64_t first_beat = 0) { return test::grid_of({{first_beat, 0, bpm}}); }

// How far deck 1's beat lies from deck 0's, in milliseconds of the master's beat.
double phase_error_ms(Engine& e, double master_bpm) {
  const double octave = sync_octave(deck_floored_tempo_bpm(e.deck(1)), master_bpm);
  return deck_phase_distance(e.deck(1), deck_beat_phase(e.deck(0)), octave) * 60000.0 / master_bpm;
}

// Deck B paused off the beat with SYNC on, started while deck A plays: without a move at its
// start the phase follow (at most 0.5 % of speed) takes tens of seconds to pull a third of a beat
// in. Cases cover an odd buffer size, a start ramp, an octave apart and a call started mid-buffer.
TEST(SyncStart, ASyncedDeckStartsOnTheMastersBeat) {
  struct Case {
    double master_bpm, own_bpm;
    double start_ramp_sec;
    size_t buffer_frames;
    double offset_beats;
  };
  const Case cases[] = {
      {128.0, 120.0, 0.0, 480, 0.3},
      {124.0, 124.0, 0.25, 441, 0.45},
      {130.0, 70.0, 0.0, 256, 0.2},
      {122.0, 126.0, 0.1, 1024, 0.7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own_bpm);
    Engine e;
    e.load(0, bpm_grid(c.master_bpm));
    e.load(1, bpm_grid(c.own_bpm, 1000));
    e.params().set_deck(0, DeckParam::Play, 1.0f);
    e.params().set_deck(1, DeckParam::SyncEnabled, 1.0f);
    e.params().set_deck(1, DeckParam::PitchRangePct, 0.16f);
    e.params().set_deck(1, DeckParam::StartRampSec, static_cast<float>(c.start_ramp_sec));
    e.deck(1).position = 1000.0 + (16.0 + c.offset_beats) * 44100.0 * 60.0 / c.own_bpm;
    e.render(37, c.buffer_frames);
    ASSERT_EQ(e.deck(1).sync_state, SyncState::Locked);
    e.params().set_deck(1, DeckParam::Play, 1.0f);
    e.render(1, c.buffer_frames);
    // A quarter of a second on, past any start ramp here: a kick of each deck lands together.
    e.render(static_cast<int>(0.4 * 48000 / c.buffer_frames) + 1, c.buffer_frames);
    EXPECT_NEAR(phase_error_ms(e, c.master_bpm), 0.0, 1.0);
  }
}

// Sync asked for where it cannot hold: the flags say why and the sync flag stays (the DJ's
// switch); a beatless track keeps the pitch it had, one out of range stops at the range's end
// and is not pulled by the phase follow; nor does either jump at its start.
TEST(SyncStart, SyncThatCannotHoldSaysWhyAndMovesNothing) {
  struct Case {
    const char* name;
    Ref<BeatGrid> grid;
    float range;
    SyncState state;
    float slider;
  };
  const Case cases[] = {
      {"93 to 122.9 within 8 %", bpm_grid(93.0), 0.08f, SyncState::OutOfRange, 1.0f},
      {"no beat", make_ref<BeatGrid>(), 0.08f, SyncState::NoBeat, -0.5f},
      {"93 to 122.9 within 50 %", bpm_grid(93.0), 0.5f, SyncState::Locked, static_cast<float>((122.9 / 93 - 1) / 0.5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Engine e;
    e.load(0, bpm_grid(122.9));
    e.load(1, c.grid);
    e.params().set_deck(0, DeckParam::Play, 1.0f);
    e.params().set_deck(1, DeckParam::PitchSlider, -0.5f);
    e.params().set_deck(1, DeckParam::PitchRangePct, c.range);
    e.params().set_deck(1, DeckParam::SyncEnabled, 1.0f);
    e.deck(1).position = 5000.0;
    e.render(10);
    EXPECT_EQ(e.deck(1).sync_state, c.state);
    EXPECT_NEAR(e.params().deck(1, DeckParam::PitchSlider), c.slider, 1e-5f);
    const uint32_t flags = e.flags(1);
    EXPECT_NE(flags & kDeckSync, 0u);
    EXPECT_EQ((flags & kDeckSyncOutOfRange) != 0, c.state == SyncState::OutOfRange);
    EXPECT_EQ((flags & kDeckSyncNoBeat) != 0, c.state == SyncState::NoBeat);
    if (c.state == SyncState::Locked) continue;
    EXPECT_EQ(e.deck(1).phase_nudge, 0.0);
    e.params().set_deck(1, DeckParam::Play, 1.0f);
    e.render(1);
    // Started where it stood: one buffer on, where a snap would have moved it up to half a beat.
    EXPECT_GE(e.deck(1).position, 5000.0);
    EXPECT_LT(e.deck(1).position, 5000.0 + 600.0);
  }
}

}  // namespace
}  // namespace qv
