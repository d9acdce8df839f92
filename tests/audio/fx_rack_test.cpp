// FX rack: echo timing, per-deck state, buffer sizes per rate, the gate and crusher formulas,
// exact dry passage, and stability of every effect.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/fx/fx_unit.h"

namespace qv {
namespace {

constexpr size_t kBlock = 256;

// Unit 0 with the given slot 1 and everything else off, read through the parameter block.
FxUnitSettings one_slot(float type, float amount, float wet_dry, float beat_division = 0.5f, float mask = 1.0f) {
  auto params = make_param_block();
  params->set_fx(0, FxParam::Enabled, 1.0f);
  params->set_fx(0, FxParam::WetDry, wet_dry);
  params->set_fx(0, FxParam::BeatDivision, beat_division);
  params->set_fx(0, FxParam::DeckAssignMask, mask);
  params->set_fx(0, FxParam::Slot1Enabled, 1.0f);
  params->set_fx(0, FxParam::Slot1Type, type);
  params->set_fx(0, FxParam::Slot1Param, amount);
  return fx_unit_settings_from_params(*params, 0);
}

struct Stereo {
  std::vector<float> left, right;
  explicit Stereo(size_t frames) : left(frames, 0.0f), right(frames, 0.0f) {}
};

// Runs the whole signal through the unit in render-sized blocks, as the render does.
void run(FxUnit& unit, size_t deck, const FxUnitSettings& s, const FxTiming& t, Stereo& sig) {
  for (size_t at = 0; at < sig.left.size(); at += kBlock) {
    const size_t n = std::min(kBlock, sig.left.size() - at);
    fx_unit_process(unit, deck, s, t, sig.left.data() + at, sig.right.data() + at, n);
  }
}

size_t first_nonzero_after(const std::vector<float>& v, size_t from) {
  for (size_t i = from; i < v.size(); ++i) {
    if (v[i] != 0.0f) return i;
  }
  return v.size();
}

TEST(FxSettings, ReadsClampsAndFallsBackToDefaults) {
  auto params = make_param_block();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  params->set_fx(1, FxParam::Enabled, inf);         // not finite: default off
  params->set_fx(1, FxParam::WetDry, nan);          // default 0.45
  params->set_fx(1, FxParam::DeckAssignMask, 5.9f);  // truncated
  params->set_fx(1, FxParam::Slot1Type, 300.0f);    // clamped to 255, then skipped
  params->set_fx(1, FxParam::Slot2Type, -inf);      // default 2
  params->set_fx(1, FxParam::Slot3Param, 7.0f);     // clamped to 1
  FxUnitSettings s = fx_unit_settings_from_params(*params, 1);
  EXPECT_FALSE(s.enabled);
  EXPECT_EQ(s.wet_dry, 0.45f);
  EXPECT_EQ(s.deck_mask, 5);
  EXPECT_EQ(s.slots[0].type, 255);
  EXPECT_EQ(s.slots[1].type, 2);
  EXPECT_EQ(s.slots[2].amount, 1.0f);
  params->set_fx(1, FxParam::DeckAssignMask, nan);  // unit 1's default: deck 1
  EXPECT_EQ(fx_unit_settings_from_params(*params, 1).deck_mask, 2);
  EXPECT_EQ(fx_slot_type_name(1), "Beat Echo");
  EXPECT_EQ(fx_slot_type_name(8), "Spiral");
  EXPECT_EQ(fx_slot_type_name(9), "");
}

TEST(FxUnitSizes, DelayLineAndReverbLengthsScaleWithTheRate) {
  struct Case {
    uint32_t rate;
    size_t delay, comb_left_1, comb_right_4, all_pass_left_1, all_pass_right_2;
  };
  // Tunings are given at 44100 Hz and truncated after scaling; combs keep 64, all-passes 32.
  const Case cases[] = {
      {48000, 144000, 1214, 1500, 605, 505},
      {96000, 288000, 2429, 3001, 1210, 1010},
      {44100, 144000, 1116, 1379, 556, 464},
      {22050, 144000, 558, 689, 278, 232},
      {8000, 144000, 202, 250, 100, 84},
      {2000, 144000, 64, 64, 32, 32},
  };
  for (const Case& c : cases) {
    FxUnit unit = fx_unit_new(c.rate);
    for (const FxDeckState& d : unit.decks) {
      EXPECT_EQ(d.delay_left.size(), c.delay) << c.rate;
      EXPECT_EQ(d.delay_right.size(), c.delay) << c.rate;
      EXPECT_EQ(d.combs_left[0].samples.size(), c.comb_left_1) << c.rate;
      EXPECT_EQ(d.combs_right[3].samples.size(), c.comb_right_4) << c.rate;
      EXPECT_EQ(d.all_pass_left[0].samples.size(), c.all_pass_left_1) << c.rate;
      EXPECT_EQ(d.all_pass_right[1].samples.size(), c.all_pass_right_2) << c.rate;
    }
  }
}

TEST(BeatEcho, FirstEchoArrivesOneDivisionOfTheMasterBeatLater) {
  struct Case {
    uint32_t rate;
    float division;
    double bpm;
    size_t echo_frame;
  };
  const Case cases[] = {
      {48000, 0.5f, 120.0, 12000},   // 0.25 s
      {44100, 1.0f, 120.0, 22050},   // 0.5 s
      {48000, 8.0f, 120.0, 96000},   // division limited to 4 beats
      {48000, 0.01f, 120.0, 1500},   // division at least 1/16 beat
      {48000, 1.0f, 400.0, 13090},   // tempo limited to 220 BPM: trunc(48000 × 60/220)
  };
  for (const Case& c : cases) {
    FxUnit unit = fx_unit_new(c.rate);
    // Wet 1 leaves only the effect's output: 0.75 × the dry impulse, then the echo.
    const FxUnitSettings s = one_slot(1.0f, 0.55f, 1.0f, c.division);
    Stereo sig(c.echo_frame + 1000);
    sig.left[0] = 1.0f;
    sig.right[0] = -1.0f;
    run(unit, 0, s, fx_timing(c.bpm, 0.0), sig);
    EXPECT_EQ(sig.left[0], 0.75f);
    EXPECT_EQ(first_nonzero_after(sig.left, 1), c.echo_frame) << c.rate << " " << c.division;
    EXPECT_EQ(first_nonzero_after(sig.right, 1), c.echo_frame);
    EXPECT_FLOAT_EQ(sig.left[c.echo_frame], 0.45f + 0.45f * 0.55f);
    EXPECT_FLOAT_EQ(sig.right[c.echo_frame], -(0.45f + 0.45f * 0.55f));
  }
}

TEST(BeatEcho, TwoDecksOnOneUnitEachKeepTheirOwnEcho) {
  FxUnit unit = fx_unit_new(48000);
  const FxUnitSettings s = one_slot(1.0f, 0.55f, 1.0f, 0.5f, /*mask=*/3.0f);
  const FxTiming t = fx_timing(120.0, 0.0);
  Stereo deck0(30000), deck1(30000);
  deck0.left[0] = 1.0f;
  deck1.right[5000] = 1.0f;
  // Interleaved per block, deck 0 then deck 1, the way the render walks the decks.
  for (size_t at = 0; at < 30000; at += kBlock) {
    const size_t n = std::min<size_t>(kBlock, 30000 - at);
    fx_unit_process(unit, 0, s, t, deck0.left.data() + at, deck0.right.data() + at, n);
    fx_unit_process(unit, 1, s, t, deck1.left.data() + at, deck1.right.data() + at, n);
  }
  EXPECT_EQ(first_nonzero_after(deck0.left, 1), 12000u);
  EXPECT_EQ(first_nonzero_after(deck1.right, 5001), 17000u);
  // Nothing of one deck's echo leaks into the other.
  EXPECT_EQ(first_nonzero_after(deck0.right, 0), deck0.right.size());
  EXPECT_EQ(first_nonzero_after(deck1.left, 0), deck1.left.size());
}

TEST(FxUnit, WetDryZeroAndSkippedSlotsLeaveTheSignalBitIdentical) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  Stereo input(4000);
  for (size_t i = 0; i < input.left.size(); ++i) {
    input.left[i] = dist(rng);
    input.right[i] = dist(rng);
  }
  struct Case {
    const char* what;
    FxUnitSettings settings;
  };
  FxUnitSettings all_off = one_slot(2.0f, 0.5f, 0.45f);
  all_off.slots[0].enabled = false;
  const Case cases[] = {
      {"wet/dry 0 with reverb", one_slot(2.0f, 1.0f, 0.0f)},
      {"wet/dry 0.001 with echo", one_slot(1.0f, 1.0f, 0.001f)},
      {"type 0", one_slot(0.0f, 1.0f, 0.45f)},
      {"type 9", one_slot(9.0f, 1.0f, 0.45f)},
      {"type 255", one_slot(255.0f, 1.0f, 1.0f)},
      {"slot off", all_off},
  };
  for (const Case& c : cases) {
    FxUnit unit = fx_unit_new(48000);
    // Fill the delay line first, so that a path that wrongly reads it would show.
    Stereo warm = input;
    run(unit, 0, one_slot(1.0f, 1.0f, 1.0f), fx_timing(128.0, 0.3), warm);
    Stereo sig = input;
    run(unit, 0, c.settings, fx_timing(128.0, 0.3), sig);
    EXPECT_EQ(std::memcmp(sig.left.data(), input.left.data(), input.left.size() * sizeof(float)), 0) << c.what;
    EXPECT_EQ(std::memcmp(sig.right.data(), input.right.data(), input.right.size() * sizeof(float)), 0) << c.what;
  }
}

TEST(TransGate, OpensForTheDutyShareOfEachGateCycle) {
  struct Case {
    float beat_phase, division, amount, gain;
  };
  const Case cases[] = {
      {0.20f, 1.0f, 1.0f, 1.0f},    // duty 0.25: open in the first quarter
      {0.30f, 1.0f, 1.0f, 0.04f},
      {0.60f, 0.5f, 1.0f, 1.0f},    // two cycles per beat: gate phase 0.2
      {0.30f, 8.0f, 1.0f, 0.04f},   // division above 1 counts as 1
      {0.79f, 1.0f, 0.0f, 1.0f},    // duty 0.8
      {0.81f, 1.0f, 0.0f, 0.04f},
      {0.11f, 0.01f, 0.0f, 0.04f},  // division at least 1/8: gate phase 0.88, not 11 cycles on
  };
  for (const Case& c : cases) {
    FxUnit unit = fx_unit_new(48000);
    Stereo sig(300);
    std::fill(sig.left.begin(), sig.left.end(), 0.5f);
    std::fill(sig.right.begin(), sig.right.end(), -0.5f);
    run(unit, 0, one_slot(5.0f, c.amount, 1.0f, c.division), fx_timing(120.0, c.beat_phase), sig);
    EXPECT_EQ(sig.left[299], 0.5f * c.gain) << c.beat_phase << " " << c.division << " " << c.amount;
    EXPECT_EQ(sig.right[0], -0.5f * c.gain);
  }
}

TEST(Bitcrusher, HoldsForItsFramesAndRoundsToItsLevels) {
  // Amount 0: a new pair every frame on 4096 levels, halves rounded away from zero.
  {
    FxUnit unit = fx_unit_new(48000);
    Stereo sig(4);
    sig.left = {0.30004f, 0.5f / 4096.0f, -0.5f / 4096.0f, 1.0f};
    sig.right = {-0.30004f, 1.49f / 4096.0f, -1.51f / 4096.0f, -2.0f};
    run(unit, 0, one_slot(6.0f, 0.0f, 1.0f), fx_timing(120.0, 0.0), sig);
    EXPECT_EQ(sig.left[0], 1229.0f / 4096.0f);  // 0.30004 × 4096 = 1228.96
    EXPECT_EQ(sig.right[0], -1229.0f / 4096.0f);
    EXPECT_EQ(sig.left[1], 1.0f / 4096.0f);
    EXPECT_EQ(sig.left[2], -1.0f / 4096.0f);
    EXPECT_EQ(sig.right[1], 1.0f / 4096.0f);
    EXPECT_EQ(sig.right[2], -2.0f / 4096.0f);
    EXPECT_EQ(sig.left[3], 1.0f);
    EXPECT_EQ(sig.right[3], -2.0f);
  }
  // Amount 1: every 29th frame on 8 levels; silence until the first update.
  {
    FxUnit unit = fx_unit_new(48000);
    Stereo sig(90);
    for (size_t i = 0; i < sig.left.size(); ++i) sig.left[i] = sig.right[i] = static_cast<float>(i) / 100.0f;
    run(unit, 0, one_slot(6.0f, 1.0f, 1.0f), fx_timing(120.0, 0.0), sig);
    for (size_t i = 0; i < 28; ++i) EXPECT_EQ(sig.left[i], 0.0f) << i;
    for (size_t i = 28; i < 57; ++i) EXPECT_EQ(sig.left[i], 0.25f) << i;  // round(0.28 × 8) / 8
    for (size_t i = 57; i < 86; ++i) EXPECT_EQ(sig.left[i], 0.625f) << i;  // round(0.57 × 8) / 8
    EXPECT_EQ(sig.left[86], 0.875f);                                      // round(0.86 × 8) / 8
  }
}

TEST(FxUnit, EveryEffectStaysFiniteAndBoundedOnLoudAndBrokenInput) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  for (int type = 1; type <= 8; ++type) {
    FxUnit unit = fx_unit_new(48000);
    const FxUnitSettings s = one_slot(static_cast<float>(type), 1.0f, 1.0f, 0.0625f);
    Stereo sig(48000 * 4);
    for (size_t i = 0; i < sig.left.size(); ++i) {
      sig.left[i] = dist(rng);
      sig.right[i] = dist(rng);
    }
    sig.left[100] = std::numeric_limits<float>::quiet_NaN();
    sig.right[200] = std::numeric_limits<float>::infinity();
    run(unit, 0, s, fx_timing(220.0, 0.1), sig);
    float peak = 0.0f;
    for (size_t i = 0; i < sig.left.size(); ++i) {
      ASSERT_TRUE(std::isfinite(sig.left[i]) && std::isfinite(sig.right[i])) << "type " << type << " frame " << i;
      peak = std::max({peak, std::fabs(sig.left[i]), std::fabs(sig.right[i])});
    }
    // Every feedback path has a loop gain below 1; full-scale noise stays within a few times 1.
    EXPECT_LT(peak, 16.0f) << "type " << type;
  }
}

}  // namespace
}  // namespace qv
