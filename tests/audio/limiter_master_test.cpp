// Master limiter: look-ahead length, the ceiling, transparent passage below it, bypass, and
// the gain reduction it reports.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "audio/master_limiter.h"

namespace qv {
namespace {

// Processes both channels in place, block by block. The limiter's state carries over from one call
// to the next, and the last block is cut to what remains: 1000 frames at 256 give three full
// blocks and one of 232. The length comes from l alone, so r must be at least as long.
void run(MasterLimiter& lim, bool enabled, std::vector<float>& l, std::vector<float>& r, size_t block = 256) {
  for (size_t at = 0; at < l.size(); at += block) {
    master_limiter_process(lim, enabled, l.data() + at, r.data() + at, std::min(block, l.size() - at));
  }
}

TEST(MasterLimiter, LookAheadIsTheLargerOf16FramesAnd1Point5Ms) {
  struct Case {
    uint32_t rate;
    size_t frames;
  };
  // 1.5 ms is rounded up to whole frames and never falls under 16: 44100 Hz gives 66.15, so 67,
  // and 11000 Hz gives 16.5, so 17. 8000 Hz gives only 12 and is raised to 16.
  const Case cases[] = {{48000, 72}, {44100, 67}, {96000, 144}, {192000, 288}, {8000, 16}, {11000, 17}, {10666, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(master_limiter_lookahead_frames(c.rate), c.frames) << c.rate;
    const MasterLimiter lim = master_limiter_new(c.rate);
    EXPECT_EQ(lim.length_frames, c.frames);
    EXPECT_EQ(lim.delay_left.size(), c.frames);
    EXPECT_EQ(lim.peaks.size(), c.frames);
  }
}

TEST(MasterLimiter, SteadyHalfPassesDelayedAndUntouched) {
  MasterLimiter lim = master_limiter_new(48000);
  std::vector<float> l(4800), r(4800);
  for (size_t i = 0; i < l.size(); ++i) {
    l[i] = (i / 50) % 2 ? 0.5f : -0.5f;  // a square wave of amplitude 0.5
    // The right channel mirrors the left, so swapped channels would fail the comparison below.
    r[i] = -l[i];
  }
  const std::vector<float> in_l = l, in_r = r;
  run(lim, true, l, r);
  // The delay line starts out silent, so the first 72 output frames are zeros and input frame 0
  // leaves at frame 72.
  for (size_t i = 0; i < 72; ++i) ASSERT_EQ(l[i], 0.0f) << i;
  for (size_t i = 72; i < l.size(); ++i) {
    ASSERT_EQ(l[i], in_l[i - 72]) << i;
    ASSERT_EQ(r[i], in_r[i - 72]) << i;
  }
  EXPECT_EQ(lim.gain, 1.0f);
  EXPECT_EQ(lim.gain_reduction_db, 0.0f);
}

TEST(MasterLimiter, NoOutputSampleAboveTheCeilingForFiniteInput) {
  // The ceiling is -0.1 dB as a linear factor: 10^(-0.1 / 20) = 0.98855.
  const float ceiling = 0.98855311f;
  // A lone full-scale spike in silence arrives one look-ahead later, at most at the ceiling.
  {
    MasterLimiter lim = master_limiter_new(48000);
    std::vector<float> l(1000, 0.0f), r(1000, 0.0f);
    l[300] = 2.0f;
    run(lim, true, l, r);
    size_t loudest = 0;
    for (size_t i = 0; i < l.size(); ++i) {
      if (std::fabs(l[i]) > std::fabs(l[loudest])) loudest = i;
    }
    // The spike goes in at frame 300 and leaves 72 frames later.
    EXPECT_EQ(loudest, 372u);
    EXPECT_LE(l[loudest], ceiling);
    // The lower bound rejects a limiter that meets the ceiling by pushing the spike far below it.
    EXPECT_GT(l[loudest], 0.9f);
  }
  // Lone spikes of many heights: the last safety scaling must not round one step over.
  for (int k = 0; k < 300; ++k) {
    // A new limiter for each height, from about 1.0006 to 5.097, keeps one spike's gain reduction
    // from hiding an overshoot of the next. The spike leaves at frame 82, well inside the 200
    // frames.
    MasterLimiter lim = master_limiter_new(48000);
    std::vector<float> l(200, 0.0f), r(200, 0.0f);
    const float spike = 1.00057781f + 0.0137f * static_cast<float>(k);
    l[10] = spike;
    r[10] = -spike;
    run(lim, true, l, r);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_LE(std::fabs(l[i]), ceiling) << "spike " << spike << " frame " << i;
      ASSERT_LE(std::fabs(r[i]), ceiling) << "spike " << spike << " frame " << i;
    }
  }
  // Loud noise, spikes and extreme values at several rates and block sizes.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> noise(-4.0f, 4.0f);
  for (uint32_t rate : {44100u, 48000u, 96000u}) {
    // Blocks of one frame show that the look-ahead does not depend on seeing later samples in the
    // same call.
    for (size_t block : {1u, 64u, 256u, 1000u}) {
      MasterLimiter lim = master_limiter_new(rate);
      std::vector<float> l(rate / 2), r(rate / 2);
      for (size_t i = 0; i < l.size(); ++i) {
        l[i] = noise(rng) * (i % 997 == 0 ? 1e6f : 1.0f);
        // Bringing the largest float down to the ceiling takes a gain of about 2.9e-39, below the
        // smallest normal float, so this also exercises the gain arithmetic at its extreme.
        r[i] = i % 5 == 0 ? std::numeric_limits<float>::max() : noise(rng) * 0.1f;
      }
      run(lim, true, l, r, block);
      for (size_t i = 0; i < l.size(); ++i) {
        ASSERT_LE(std::fabs(l[i]), ceiling) << rate << " " << block << " " << i;
        ASSERT_LE(std::fabs(r[i]), ceiling) << rate << " " << block << " " << i;
      }
      EXPECT_LT(lim.gain_reduction_db, 0.0f);
    }
  }
}

TEST(MasterLimiter, NonFiniteInputEntersTheLineAsSilence) {
  MasterLimiter lim = master_limiter_new(48000);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> l(200, 0.5f), r(200, 0.5f);
  l[10] = nan;
  r[11] = inf;
  l[12] = -inf;
  run(lim, true, l, r);
  for (size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
  // Input frames 10, 11 and 12 leave at 82, 83 and 84 as zeros, and the neighbour at 85 is intact.
  // The gain stays at exactly 1, so the infinities must not count as peaks either.
  EXPECT_EQ(l[82], 0.0f);
  EXPECT_EQ(r[83], 0.0f);
  EXPECT_EQ(l[84], 0.0f);
  EXPECT_EQ(l[85], 0.5f);
  EXPECT_EQ(lim.gain, 1.0f);
}

TEST(MasterLimiter, SteadyFullScaleSettlesJustBelowTheCeiling) {
  MasterLimiter lim = master_limiter_new(48000);
  std::vector<float> l(48000, 1.0f), r(48000, -1.0f);
  run(lim, true, l, r);
  EXPECT_NEAR(lim.gain, 0.98855f, 1e-4);
  // The reduction is the gain in decibels: 20 * log10(0.98855) is about -0.1.
  EXPECT_NEAR(lim.gain_reduction_db, -0.1f, 1e-3);
  EXPECT_NEAR(l.back(), 0.98855f, 1e-4);
}

TEST(MasterLimiter, OffIsTheIdentityWithNoDelayAndNoReduction) {
  MasterLimiter lim = master_limiter_new(48000);
  std::vector<float> l(1000, 3.0f), r(1000, -3.0f);
  run(lim, true, l, r);  // leaves a reduction and a full line behind
  ASSERT_LT(lim.gain_reduction_db, -1.0f);
  const size_t write_position = lim.write_position;
  const float gain = lim.gain;

  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-3.0f, 3.0f);
  std::vector<float> in_l(777), in_r(777);
  for (size_t i = 0; i < in_l.size(); ++i) {
    in_l[i] = dist(rng);
    in_r[i] = dist(rng);
  }
  in_l[5] = std::numeric_limits<float>::quiet_NaN();  // untouched too: the render's own clamps handle it
  std::vector<float> out_l = in_l, out_r = in_r;
  run(lim, false, out_l, out_r);
  // Compared as bytes, because a NaN is unequal to itself and would fail a comparison of floats.
  EXPECT_EQ(std::memcmp(out_l.data(), in_l.data(), in_l.size() * sizeof(float)), 0);
  EXPECT_EQ(std::memcmp(out_r.data(), in_r.data(), in_r.size() * sizeof(float)), 0);
  // Bypass clears only the reported reduction. The write position and the gain stay frozen, so
  // switching back on resumes from the old state.
  EXPECT_EQ(lim.gain_reduction_db, 0.0f);
  EXPECT_EQ(lim.write_position, write_position);
  EXPECT_EQ(lim.gain, gain);
  // On again: the frozen line comes out first, still limited.
  std::vector<float> again_l(80, 0.0f), again_r(80, 0.0f);
  run(lim, true, again_l, again_r);
  // The line still holds samples of magnitude 3.0, and the frozen gain of about 0.3295 brings them
  // to 0.98855. Losing either one during bypass would show here.
  EXPECT_NEAR(std::fabs(again_l[0]), 0.98855f, 0.01f);
}

}  // namespace
}  // namespace qv
