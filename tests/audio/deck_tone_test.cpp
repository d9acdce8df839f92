// Tone stage: flat EQ at neutral, band boosts and kills, trim and fader curves, the colour
// filter's bypass, and non-finite input kept away from the filters.
#include <gtest/gtest.h>

#include "audio/deck/colour_filter.h"
#include "audio/deck/deck_tone.h"
#include "deck_fixture.h"

namespace qv {
namespace {

using test::DeckRig;
using test::kRate;

// Plays a sine of `hz` (amplitude 0.5) for 1.5 s and answers the level change in dB over the
// last second (a whole number of periods for every frequency used here).
double gain_db_at(double hz, const std::function<void(DeckRig&)>& setup) {
  DeckRig rig;
  rig.load(test::sine_track(hz, kRate, 2 * kRate));
  rig.deck.speed = 1.0;  // already at speed: integer positions, exact reads
  rig.set(DeckParam::Play, 1.0f);
  setup(rig);
  rig.render(kRate * 3 / 2);
  return test::db(test::rms(rig.post_l, kRate / 2, kRate) / (0.5 / std::sqrt(2.0)));
}

TEST(DeckTone, NeutralKnobsAreFlat) {
  for (double hz : {50.0, 1000.0, 10000.0}) {
    EXPECT_NEAR(gain_db_at(hz, [](DeckRig&) {}), 0.0, 0.1) << hz << " Hz";
  }
}

TEST(DeckTone, EqBandsBoostAndKill) {
  EXPECT_NEAR(gain_db_at(40.0, [](DeckRig& r) { r.set(DeckParam::EqLow, 1.0f); }), 12.0, 0.3);
  EXPECT_NEAR(gain_db_at(16000.0, [](DeckRig& r) { r.set(DeckParam::EqHigh, 0.25f); }), -12.0, 0.3);
  EXPECT_LT(gain_db_at(1000.0, [](DeckRig& r) { r.set(DeckParam::EqMid, 0.0f); }), -30.0);
  EXPECT_LT(gain_db_at(50.0, [](DeckRig& r) { r.set(DeckParam::EqLow, 0.005f); }), -30.0);
  // The fusion bass gain scales the low knob before its curve: 0.5 × 0.5 is -12 dB.
  EXPECT_NEAR(gain_db_at(40.0, [](DeckRig& r) { r.inputs.fusion.bass_gain = 0.5f; }), -12.0, 0.3);
}

TEST(DeckTone, KnobCurve) {
  EXPECT_EQ(knob_gain(0.5f), 1.0f);
  EXPECT_EQ(knob_gain(0.01f), 0.0f);
  EXPECT_FLOAT_EQ(knob_gain(0.25f), 0.25f);
  EXPECT_NEAR(knob_gain(1.0f), 3.98107f, 1e-4f);
  EXPECT_EQ(knob_gain(NAN), 1.0f);
}

struct LevelCase {
  float trim_norm;
  float load_gain;
  float fader;
  float expected_pre;   // × the input level
  float expected_post;
};

void PrintTo(const LevelCase& c, std::ostream* os) {
  *os << "trim " << c.trim_norm << " load " << c.load_gain << " fader " << c.fader;
}

class DeckLevels : public testing::TestWithParam<LevelCase> {};

TEST_P(DeckLevels, TrimAndFaderFollowTheirCurves) {
  // A constant passes the EQ at unity once it has settled, so the levels read straight off.
  const LevelCase c = GetParam();
  DeckRig rig;
  rig.load(test::constant_track(0.1f, kRate, kRate), make_ref<BeatGrid>(), c.load_gain);
  rig.set(DeckParam::Play, 1.0f);  // a deck at rest is silent
  rig.set(DeckParam::TrimGainNorm, c.trim_norm);
  rig.set(DeckParam::ChannelFader, c.fader);
  rig.render(kRate / 2);
  EXPECT_NEAR(rig.pre_l.back(), 0.1f * c.expected_pre, 1e-4f);
  EXPECT_NEAR(rig.post_l.back(), 0.1f * c.expected_post, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeckLevels,
                         testing::Values(LevelCase{0.5f, 1.0f, 1.0f, 1.0f, 1.0f},
                                         LevelCase{1.0f, 3.0f, 1.0f, 11.9432f, 11.9432f},  // +12 dB × 3
                                         LevelCase{0.0f, 1.0f, 1.0f, 0.251189f, 0.251189f},
                                         LevelCase{0.5f, 1.0f, 0.5f, 1.0f, 0.25f},  // fader squared
                                         LevelCase{0.5f, 1.0f, 0.0f, 1.0f, 0.0f}));

TEST(DeckTone, ColourFilterBelowTwoHundredthsIsBitIdentical) {
  DeckRig centre, near;
  for (DeckRig* r : {&centre, &near}) {
    r->load(test::sine_track(3000.0, kRate, kRate));
    r->set(DeckParam::Play, 1.0f);
  }
  near.set(DeckParam::ColorFilter, 0.01f);
  centre.render(9600);
  near.render(9600);
  EXPECT_EQ(near.post_l, centre.post_l);
  EXPECT_EQ(near.pre_r, centre.pre_r);
}

TEST(DeckTone, ColourFilterSweepsBetweenItsCutoffs) {
  EXPECT_NEAR(colour_filter_cutoff_hz(-1.0f, kRate), 45.0, 1e-9);
  EXPECT_NEAR(colour_filter_cutoff_hz(1.0f, kRate), 12000.0, 1e-6);
  EXPECT_NEAR(colour_filter_cutoff_hz(1.0f, 22050), 0.45 * 22050, 1e-9);
  // Far left, a 1 kHz tone is gone; far right, a 50 Hz one.
  EXPECT_LT(gain_db_at(1000.0, [](DeckRig& r) { r.set(DeckParam::ColorFilter, -1.0f); }), -40.0);
  EXPECT_LT(gain_db_at(50.0, [](DeckRig& r) { r.set(DeckParam::ColorFilter, 1.0f); }), -40.0);
}

TEST(DeckTone, NonFiniteSamplesNeverReachTheFilters) {
  DeckRig rig;
  Ref<DecodedAudio> track = test::sine_track(1000.0, kRate, kRate);
  track->left[1000] = NAN;
  track->right[1000] = INFINITY;
  track->left[2000] = 3.0e38f;  // finite, but the trim and EQ overflow it
  rig.load(track, make_ref<BeatGrid>(), 3.0f);
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.set(DeckParam::TrimGainNorm, 1.0f);
  rig.set(DeckParam::ColorFilter, -0.5f);
  rig.render(kRate / 2);
  for (size_t i = 0; i < rig.post_l.size(); ++i) {
    ASSERT_TRUE(std::isfinite(rig.post_l[i]) && std::isfinite(rig.post_r[i])) << i;
    ASSERT_LE(std::abs(rig.pre_l[i]), 4.0f);
  }
  for (const Biquad& s : rig.deck.tone.eq.sections) {
    EXPECT_TRUE(std::isfinite(s.s1[0]) && std::isfinite(s.s2[0]) && std::isfinite(s.s1[1]));
  }
  EXPECT_GT(test::rms(rig.post_l, kRate / 4, kRate / 4), 0.1);  // still playing afterwards
}

TEST(DeckTone, NonFiniteToneParametersActAsTheirDefaults) {
  DeckRig clean, odd;
  for (DeckRig* r : {&clean, &odd}) {
    r->load(test::sine_track(300.0, kRate, kRate));
    r->set(DeckParam::Play, 1.0f);
  }
  odd.set(DeckParam::EqLow, INFINITY);
  odd.set(DeckParam::TrimGainNorm, NAN);
  odd.set(DeckParam::ColorFilter, NAN);
  odd.set(DeckParam::ChannelFader, -INFINITY);
  clean.render(4800);
  odd.render(4800);
  EXPECT_EQ(odd.post_l, clean.post_l);
}

TEST(DeckTone, MetersCoverTheFramesSinceTheirReset) {
  DeckRig rig;
  rig.load(test::constant_track(0.5f, kRate, kRate));
  rig.deck.speed = 1.0;  // a deck at rest is silent
  rig.set(DeckParam::Play, 1.0f);
  rig.render(4800);
  deck_meters_reset(rig.deck);
  rig.render(100);
  EXPECT_EQ(rig.deck.tone.meters.count, 100u);
  EXPECT_NEAR(rig.deck.tone.meters.peak_left, 0.5f, 1e-3f);
  EXPECT_NEAR(rig.deck.tone.meters.sum_squares / 100.0f, 0.25f, 1e-3f);
}

}  // namespace
}  // namespace qv
