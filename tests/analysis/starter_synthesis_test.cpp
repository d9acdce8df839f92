// Starter track synthesis at the two kinds of tempo: the straight 128 BPM pattern and the
// broken 96 BPM one. Each track is synthesised once per test program; it is 1.3 M frames.
#include "analysis/starter_synthesis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "analysis/half_float.h"

namespace qv {
namespace {

constexpr StarterTrackRecipe kStraight{"s", "s", "a", "g", "8A", "Am", "", 128.0, 0, 110.0f};
constexpr StarterTrackRecipe kBroken{"b", "b", "a", "g", "5A", "Cm", "", 96.0, 6, 65.41f};

const StarterAudio& straight() {
  static const StarterAudio audio = synthesize_demo_tracks(kStraight);
  return audio;
}
const StarterAudio& broken() {
  static const StarterAudio audio = synthesize_demo_tracks(kBroken);
  return audio;
}

// A stem's two channels widened from the half floats it is kept in.
struct Channels {
  std::vector<float> left, right;
};
Channels stem(const StarterAudio& a, StemIndex i) {
  const StemChannelPair& s = a.stems->stems[static_cast<size_t>(i)];
  Channels c{std::vector<float>(s.frames), std::vector<float>(s.frames)};
  f16_to_f32_pairs(s.halves.data(), c.left.data(), c.right.data(), s.frames);
  return c;
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(StarterSynthesis, ThirtySecondsAtCdRateForEveryTempo) {
  for (const StarterAudio* a : {&straight(), &broken()}) {
    EXPECT_EQ(a->mix->frames, 1'323'000u);
    EXPECT_EQ(a->mix->sample_rate, 44100u);
    EXPECT_EQ(a->mix->left.size(), 1'323'000u);
    EXPECT_EQ(a->mix->right.size(), 1'323'000u);
    EXPECT_EQ(a->stems->frames, 1'323'000u);
    EXPECT_EQ(a->stems->sample_rate, 44100u);
    EXPECT_FALSE(a->stems->model_flag);
    for (const StemChannelPair& s : a->stems->stems) {
      EXPECT_EQ(s.frames, 1'323'000u);
      EXPECT_EQ(s.sample_rate, 44100u);
      EXPECT_EQ(s.halves.size(), 2u * 1'323'000u);
    }
  }
}

TEST(StarterSynthesis, RepeatedCallsAreBitIdenticalNoiseIncluded) {
  const StarterAudio again = synthesize_demo_tracks(kStraight);
  EXPECT_TRUE(same_bits(again.mix->left, straight().mix->left));
  EXPECT_TRUE(same_bits(again.mix->right, straight().mix->right));
  for (size_t i = 0; i < kStemCount; ++i) {
    EXPECT_EQ(again.stems->stems[i].halves, straight().stems->stems[i].halves) << "stem " << i;
  }
}

TEST(StarterSynthesis, MixIsTheClampedSumOfTheStems) {
  // The mix adds the voices in 32-bit floats; the stems keep each voice rounded once to a half,
  // which moves it by at most 2^-11 of itself (2^-25 below the normals).
  const auto rounding = [](std::initializer_list<float> voices) {
    double bound = 1e-6;
    for (float v : voices) bound += std::fabs(v) * std::ldexp(1.0, -11) + std::ldexp(1.0, -25);
    return bound;
  };
  for (const StarterAudio* a : {&straight(), &broken()}) {
    const Channels v = stem(*a, StemIndex::Vocal);
    const Channels p = stem(*a, StemIndex::Instrumental);
    const Channels b = stem(*a, StemIndex::Bass);
    const Channels k = stem(*a, StemIndex::Kick);
    const Channels n = stem(*a, StemIndex::HiHat);
    bool bounded = true;
    bool sums = true;
    bool mono_voices = true;
    for (size_t i = 0; i < a->mix->frames; ++i) {
      bounded &= std::fabs(a->mix->left[i]) <= 0.98f && std::fabs(a->mix->right[i]) <= 0.98f;
      const float left = std::clamp(p.left[i] + (k.left[i] + b.left[i]) + v.left[i] + n.left[i], -0.98f, 0.98f);
      const float right = std::clamp((k.right[i] + b.right[i]) + p.right[i] + v.right[i] + n.right[i], -0.98f, 0.98f);
      sums &= std::fabs(a->mix->left[i] - left) <= rounding({p.left[i], k.left[i], b.left[i], v.left[i], n.left[i]});
      sums &= std::fabs(a->mix->right[i] - right) <=
              rounding({p.right[i], k.right[i], b.right[i], v.right[i], n.right[i]});
      mono_voices &= v.left[i] == v.right[i] && b.left[i] == b.right[i] && k.left[i] == k.right[i];
    }
    EXPECT_TRUE(bounded);
    EXPECT_TRUE(sums);
    EXPECT_TRUE(mono_voices);
    // The pad and the noise are the stereo voices.
    EXPECT_FALSE(same_bits(p.left, p.right));
    EXPECT_FALSE(same_bits(n.left, n.right));
  }
}

TEST(StarterSynthesis, LeadWaitsForTheSecondBar) {
  // At 128 BPM the fifth beat starts at 82687.5 frames.
  const Channels v = stem(straight(), StemIndex::Vocal);
  EXPECT_TRUE(std::all_of(v.left.begin(), v.left.begin() + 82688, [](float s) { return s == 0.0f; }));
  EXPECT_TRUE(std::any_of(v.left.begin() + 82688, v.left.begin() + 90000, [](float s) { return s != 0.0f; }));
}

TEST(StarterSynthesis, BrokenKickSkipsTheFourthBeatAndLandsLateOnTheSecond) {
  // 27562.5 frames per beat at 96 BPM.
  const std::vector<float> k = stem(broken(), StemIndex::Kick).left;
  const auto silent = [&](size_t from, size_t to) {
    return std::all_of(k.begin() + from, k.begin() + to, [](float s) { return s == 0.0f; });
  };
  EXPECT_FALSE(silent(0, 1000));            // beat 1
  EXPECT_TRUE(silent(11000, 41343));        // after the first kick, through the first half of beat 2
  EXPECT_FALSE(silent(41344, 42400));       // half-way through beat 2
  EXPECT_FALSE(silent(55125, 56200));       // beat 3
  EXPECT_TRUE(silent(82688, 110250));       // beat 4
  EXPECT_FALSE(silent(110250, 111300));     // beat 1 of the next bar
  // At 128 BPM every beat has its kick, the fourth included.
  EXPECT_NE(stem(straight(), StemIndex::Kick).left[62016 + 500], 0.0f);
}

TEST(StarterSynthesis, BassGateOpensOnlyAtStraightTempo) {
  // Frame 0: the saw starts at -1 and the sine at 0, so the ungated bass is -0.25 × 0.44 (kept
  // as its nearest half).
  EXPECT_EQ(stem(broken(), StemIndex::Bass).left[0], f16_to_f32(f32_to_f16(-0.11f)));
  EXPECT_EQ(stem(straight(), StemIndex::Bass).left[0], 0.0f);
}

}  // namespace
}  // namespace qv
