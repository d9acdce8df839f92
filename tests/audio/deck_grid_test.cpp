// Beat arithmetic against grids in any order, quantizing, and the Catmull-Rom reader.
#include <gtest/gtest.h>

#include "audio/deck/beat_grid_math.h"
#include "audio/deck/deck_grid.h"
#include "audio/resampler.h"
#include "deck_fixture.h"

namespace qv {
namespace {

struct InForceCase {
  double position;
  uint64_t expected_frame;
};

void PrintTo(const InForceCase& c, std::ostream* os) { *os << "at " << c.position; }

class GridAnchorInForce : public testing::TestWithParam<InForceCase> {};

TEST_P(GridAnchorInForce, IsTheLargestFrameNotAfterThePositionWhateverTheOrder) {
  const InForceCase c = GetParam();
  // The same anchors in text order (unsorted) and ascending: both must agree.
  Ref<BeatGrid> unsorted = test::grid_of({{10000, 20, 120.0}, {2000, 0, 128.0}, {5000, 10, 100.0}});
  Ref<BeatGrid> sorted = test::grid_of({{2000, 0, 128.0}, {5000, 10, 100.0}, {10000, 20, 120.0}});
  const GridInfo u = grid_scan(unsorted.get());
  const GridInfo s = grid_scan(sorted.get());
  EXPECT_FALSE(u.ascending);
  EXPECT_TRUE(s.ascending);
  EXPECT_EQ(grid_anchor_in_force(unsorted.get(), u, c.position)->sample_frame, c.expected_frame);
  EXPECT_EQ(grid_anchor_in_force(sorted.get(), s, c.position)->sample_frame, c.expected_frame);
}

INSTANTIATE_TEST_SUITE_P(Cases, GridAnchorInForce,
                         testing::Values(InForceCase{7000.0, 5000}, InForceCase{5000.0, 5000},
                                         InForceCase{4999.9, 2000}, InForceCase{20000.0, 10000},
                                         InForceCase{100.0, 2000},  // before every anchor: the earliest
                                         InForceCase{-5.0, 2000}, InForceCase{NAN, 2000}));

TEST(GridMath, FirstOfEqualAnchorsWinsAndBadTempoCountsAs128) {
  Ref<BeatGrid> g = test::grid_of({{0, 0, 120.0}, {1000, 5, 90.0}, {1000, 9, 100.0}});
  const GridInfo info = grid_scan(g.get());
  EXPECT_EQ(grid_anchor_in_force(g.get(), info, 1500.0)->beat_index, 5);
  Ref<BeatGrid> bad = test::grid_of({{0, 0, NAN}});
  EXPECT_EQ(grid_tempo_bpm(bad.get(), grid_scan(bad.get()), 10.0), 128.0);
  Ref<BeatGrid> slow = test::grid_of({{0, 0, 10.0}});
  EXPECT_EQ(grid_floored_tempo_bpm(slow.get(), grid_scan(slow.get()), 10.0), 40.0);
  EXPECT_EQ(grid_anchor_in_force(nullptr, GridInfo{}, 10.0), nullptr);
}

TEST(GridMath, QuantizeStepsNeedNotBeWholeFrames) {
  // Empty grid at 44.1 kHz: a beat is 20671.875 frames.
  DeckState deck = deck_new(0, 48000);
  deck_load_track(deck, test::constant_track(0.0f, 44100, 10), make_ref<BeatGrid>(), 1.0f);
  EXPECT_EQ(deck_quantize_frame(deck, 44100, 1.0), 41343u);   // 2 beats = 41343.75
  EXPECT_EQ(deck_quantize_frame(deck, 52000, 1.0), 62015u);   // 3 beats = 62015.625
  EXPECT_EQ(deck_quantize_frame(deck, 44100, 0.0), 43927u);   // steps of 1/8 beat: 17 × 2583.984375
  // The origin is the earliest anchor, and results never go below 0.
  deck_load_track(deck, test::constant_track(0.0f, 48000, 10), test::grid_of({{30000, 0, 120.0}}), 1.0f);
  EXPECT_EQ(deck_quantize_frame(deck, 41000, 1.0), 30000u);
  EXPECT_EQ(deck_quantize_frame(deck, 0, 1.0), 6000u);
  EXPECT_EQ(deck_quantize_frame(deck, 0, 0.5), 0u);  // -2.5 steps round to -3: below 0

}

TEST(Resampler, CatmullRomReadsExactFramesAndInterpolatesBetween) {
  Ref<DecodedAudio> t = test::track_from(48000, 4, [](uint64_t i) { return std::array{0.0f, 1.0f, 4.0f, 9.0f}[i]; });
  const ChannelPairView v = channel_pair_view(t.get());
  EXPECT_EQ(resample_read(v, 2.0).left, 4.0f);
  // Between 1 and 4 with neighbours 0 and 9: 1 + 0.5·0.5·4 + 0.25·(0 − 2.5 + 8 − 4.5) + 0.125·(1.5·(−3) + 4.5) = 2.25.
  EXPECT_FLOAT_EQ(resample_read(v, 1.5).left, 2.25f);
  // Indices past the end clamp to the last frame: neighbours 4, 9, 9, 9 give 9.3125.
  EXPECT_FLOAT_EQ(resample_read(v, 3.5).right, 9.3125f);
  for (double x : {-0.5, 4.0, 1e300, static_cast<double>(NAN)}) EXPECT_EQ(resample_read(v, x).left, 0.0f) << x;
  // A frame count above what the arrays hold reads no further than they go.
  t->frames = 1000;
  EXPECT_EQ(channel_pair_view(t.get()).frames, 4u);
  EXPECT_EQ(resample_read(channel_pair_view(nullptr), 0.0).left, 0.0f);
}

}  // namespace
}  // namespace qv
