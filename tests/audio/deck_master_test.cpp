// The master deck choice and the master clock the render and SyncToMaster share.
#include <gtest/gtest.h>

#include "audio/master_deck.h"
#include "deck_fixture.h"

namespace qv {
namespace {

struct Decks {
  std::shared_ptr<ParamBlock> params = make_param_block();
  DeckArray decks{deck_new(0, 48000), deck_new(1, 48000), deck_new(2, 48000), deck_new(3, 48000)};
  void load(size_t d, double bpm) {
    deck_load_track(decks[d], test::constant_track(0.0f, 44100, 441000), test::grid_of({{0, 0, bpm}}), 1.0f);
  }
};

TEST(MasterDeck, FlagWithTrackFirstThenPlayingWithTrackThenDeckZero) {
  Decks s;
  EXPECT_EQ(choose_master_deck(*s.params, s.decks), 0u);  // nothing loaded
  s.load(2, 120.0);
  s.load(3, 120.0);
  EXPECT_EQ(choose_master_deck(*s.params, s.decks), 0u);  // deck 0 flagged but empty, nothing plays
  s.params->set_deck(3, DeckParam::Play, 1.0f);
  EXPECT_EQ(choose_master_deck(*s.params, s.decks), 3u);
  s.params->set_deck(2, DeckParam::MasterDeckFlag, 1.0f);
  s.params->set_deck(3, DeckParam::MasterDeckFlag, 1.0f);
  EXPECT_EQ(choose_master_deck(*s.params, s.decks), 2u);  // the lower of two flagged decks
}

TEST(MasterDeck, ClockIsTheUnflooredGridTempoTimesThePitchRatio) {
  Decks s;
  s.params->set_deck(0, DeckParam::PitchSlider, 1.0f);
  MasterClock empty = master_clock(*s.params, s.decks[0]);
  EXPECT_DOUBLE_EQ(empty.tempo_bpm, 128.0 * (1.0 + static_cast<double>(0.08f)));  // range 0.08 as stored
  s.load(1, 30.0);  // below the 40 BPM floor used for frame arithmetic
  s.decks[1].position = 44100.0 * 2.0 * 1.25;  // 1.25 beats at 30 BPM
  const MasterClock slow = master_clock(*s.params, s.decks[1]);
  EXPECT_DOUBLE_EQ(slow.tempo_bpm, 30.0);
  EXPECT_NEAR(slow.phase, 0.25, 1e-12);
}

}  // namespace
}  // namespace qv
