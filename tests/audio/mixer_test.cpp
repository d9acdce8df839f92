/*
 * Checks the crossfader's gain curves, side assignment and fusion modes, the fallback for
 * non-finite parameters, and the governor that reacts to render load. The crossfader and load
 * functions are called directly with plain numbers, so no audio is rendered. The governor is
 * different: it keeps a run of consecutive readings, so the order of its updates matters.
 */
#include "audio/mixer.h"

#include <gtest/gtest.h>

#include <limits>

#include "audio/dsp_governor.h"

namespace qv {
namespace {

TEST(Crossfader, CurveShapesBothSides) {
  struct Case {
    float position, curve, a, b;
  };
  // Curve 0 is an equal-power fade with both sides at cos(pi/4) = 0.7071 in the centre, while
  // curve 1 holds both at full. Position 0.98 is 0.99 of the travel from A to B, halfway through
  // the last 2 %, so A is at (1 - 0.99) / 0.02 = 0.5.
  const Case cases[] = {
      {-1.0f, 0.0f, 1.0f, 0.0f},
      {0.0f, 0.0f, 0.70710677f, 0.70710677f},
      {0.0f, 1.0f, 1.0f, 1.0f},
      {1.0f, 0.0f, -4.371139e-08f, 1.0f},  // cos(pi/2) in single precision
      {-5.0f, 0.0f, 1.0f, 0.0f},           // clamped travel
      {0.98f, 1.0f, 0.5f, 1.0f},           // inside the last 2 % towards B, side A fades
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " curve " << c.curve);
    const CrossfaderGains g = crossfader_gains(c.position, c.curve);
    EXPECT_NEAR(g.a, c.a, 1e-6f);
    EXPECT_NEAR(g.b, c.b, 1e-6f);
  }
  EXPECT_EQ(crossfader_gains(0.0f, 0.0f).a, 0.70710677f);
}

TEST(Crossfader, AssignTruncatesToASide) {
  // The fraction is dropped, not rounded: 0.9 is still A and 1.9 still Through. Negative values
  // and NaN end up at A, and 300 reads as Through.
  const std::pair<float, CrossfaderSide> cases[] = {
      {0.0f, CrossfaderSide::A},       {0.9f, CrossfaderSide::A},        {1.0f, CrossfaderSide::Through},
      {1.9f, CrossfaderSide::Through}, {2.0f, CrossfaderSide::B},        {2.5f, CrossfaderSide::B},
      {-3.0f, CrossfaderSide::A},      {300.0f, CrossfaderSide::Through}, {std::numeric_limits<float>::quiet_NaN(), CrossfaderSide::A},
  };
  for (auto [assign, side] : cases) EXPECT_EQ(crossfader_side(assign), side) << assign;
}

TEST(Crossfader, FusionModesSplitBassAndVocals) {
  // Mode 0 and through decks are untouched.
  const DeckFusion off = fusion_values(0.4f, CrossfaderSide::A, 0.9f);
  EXPECT_EQ(off.bass_gain, 1.0f);
  EXPECT_EQ(fusion_values(2.0f, CrossfaderSide::Through, 0.9f).bass_gain, 1.0f);
  // Mode 1 (0.5 rounds away from zero): bass only. At t = 0.5, A's bass is (0.55-0.5)/0.15.
  const DeckFusion bass = fusion_values(0.5f, CrossfaderSide::A, 0.5f);
  EXPECT_NEAR(bass.bass_gain, 1.0f / 3.0f, 1e-6f);
  EXPECT_EQ(bass.vocal_gain, 1.0f);
  EXPECT_EQ(bass.filter_offset, 0.0f);
  // Mode 2 at full travel to B: side A loses bass, half its vocals, gets the full filter offset.
  const DeckFusion a = fusion_values(2.0f, CrossfaderSide::A, 1.0f);
  EXPECT_EQ(a.bass_gain, 0.0f);
  EXPECT_EQ(a.vocal_gain, 0.5f);
  EXPECT_NEAR(a.filter_offset, 0.3f, 1e-7f);
  const DeckFusion b = fusion_values(2.0f, CrossfaderSide::B, 1.0f);
  EXPECT_EQ(b.bass_gain, 1.0f);
  EXPECT_EQ(b.vocal_gain, 1.0f);
  EXPECT_EQ(b.filter_offset, 0.0f);
}

TEST(Crossfader, NonFiniteParametersReadAsTheirDefaults) {
  ParamBlock params;
  init_rezore_parameter_defaults(params);
  params.set_global(GlobalParam::CrossfaderCurve, std::numeric_limits<float>::infinity());
  // The block stores the bad value as it is, and the read for rendering replaces it. Deck 1
  // defaults to 2.0, so a plain fallback to zero would fail.
  params.set_deck(1, DeckParam::CrossfaderAssign, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(global_param_for_render(params, GlobalParam::CrossfaderCurve), 0.25f);
  EXPECT_EQ(deck_param_for_render(params, 1, DeckParam::CrossfaderAssign), 2.0f);
}

TEST(DspGovernor, EngagesOnTheThirdHighPublishAndReleasesOnTheSixtiethLow) {
  DspGovernor g;
  g.update(80);
  g.update(80);
  EXPECT_FALSE(g.engaged);
  // Four high readings have arrived by the next check, but no three in a row, so the governor must
  // still be off.
  g.update(50);  // a middle load breaks the run
  g.update(80);
  g.update(80);
  EXPECT_FALSE(g.engaged);
  g.update(80);
  EXPECT_TRUE(g.engaged);
  // Release needs 60 low readings in a row, so 59 must leave it engaged.
  for (int i = 0; i < 59; ++i) g.update(10);
  EXPECT_TRUE(g.engaged);
  g.update(10);
  EXPECT_FALSE(g.engaged);
}

TEST(DspGovernor, LoadIsRenderTimeOverBufferTime) {
  EXPECT_NEAR(render_load_percent(2666, 256, 48000), 50.0f, 0.02f);  // 256 frames last 5333.3 us
  EXPECT_EQ(render_load_percent(-5, 256, 48000), 0.0f);
  // 100000 us is about 1875 % of the buffer time and is capped at 100; the negative time above is
  // raised to 0.
  EXPECT_EQ(render_load_percent(100000, 256, 48000), 100.0f);
}

}  // namespace
}  // namespace qv
