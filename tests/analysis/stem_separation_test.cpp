// The built-in separator (stems add up to the input, vocal centred) and the cache-or-separate
// wrapper with its busy wait, run against a fake sleeper.
#include "analysis/stem_separation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

#include "analysis/stem_cache.h"
#include "analysis/stems_manager.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace qv {
namespace {

using std::chrono::milliseconds;

// Draws left and then right for each frame from one generator, so the channels are independent
// noise and the seed fixes the signal. The rate is 44100 here; a caller that needs another one
// overwrites it.
Ref<DecodedAudio> random_stereo(uint64_t frames, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> l(frames), r(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    l[i] = dist(rng);
    r[i] = dist(rng);
  }
  return test::make_audio(frames, 44100, [&](uint64_t i) { return l[i]; }, [&](uint64_t i) { return r[i]; });
}

TEST(StemSeparation, FiveStemsAddUpToTheInputAndTheVocalIsCentred) {
  // Past one yield point (2^18 frames), at two rates.
  for (uint32_t rate : {44100u, 96000u}) {
    // The rate doubles as the seed, so each pass gets different noise. Overwriting sample_rate
    // only relabels the samples; nothing is resampled.
    Ref<DecodedAudio> audio = random_stereo(300000, rate);
    audio->sample_rate = rate;
    Ref<StemSet> stems = separate_stems_algorithmic(*audio);
    ASSERT_TRUE(stems);
    ASSERT_EQ(stems->frames, audio->frames);
    EXPECT_EQ(stems->sample_rate, rate);
    EXPECT_FALSE(stems->model_flag);
    const auto& s = stems->stems;
    double worst = 0.0;
    for (uint64_t i = 0; i < audio->frames; ++i) {
      // Widening the first term makes the whole left-to-right sum run in double, so the check adds
      // no float rounding of its own to the error it measures.
      const double sum_l = double{s[0].left[i]} + s[1].left[i] + s[2].left[i] + s[3].left[i] + s[4].left[i];
      const double sum_r = double{s[0].right[i]} + s[1].right[i] + s[2].right[i] + s[3].right[i] + s[4].right[i];
      worst = std::max({worst, std::fabs(sum_l - audio->left[i]), std::fabs(sum_r - audio->right[i])});
      // Comparing bits is stricter than ==, which would let +0 and -0 pass as equal.
      ASSERT_EQ(std::bit_cast<uint32_t>(s[0].left[i]), std::bit_cast<uint32_t>(s[0].right[i])) << i;
    }
    EXPECT_LE(worst, 1e-6) << rate;
    for (const StemChannelPair& stem : s) {
      EXPECT_EQ(stem.frames, audio->frames);
      EXPECT_EQ(stem.sample_rate, rate);
    }
  }
}

TEST(StemSeparation, OppositeChannelsLeaveTheVocalSilentAndTheSideInTheInstrumental) {
  Ref<DecodedAudio> base = random_stereo(20000, 7);
  // The right channel is the exact negative of the left, so the two cancel to zero in every frame
  // and only their difference is left.
  Ref<DecodedAudio> audio =
      test::make_audio(20000, 44100, [&](uint64_t i) { return base->left[i]; }, [&](uint64_t i) { return -base->left[i]; });
  Ref<StemSet> stems = separate_stems_algorithmic(*audio);
  ASSERT_TRUE(stems);
  for (uint64_t i = 0; i < audio->frames; ++i) {
    ASSERT_EQ(stems->stems[0].left[i], 0.0f) << i;
    ASSERT_EQ(stems->stems[1].left[i], -stems->stems[1].right[i]) << i;
  }
}

TEST(StemSeparation, EmptyAndSilentTracksGiveEmptyAndSilentStems) {
  // Zero frames must still give a non-null set that carries the input's rate.
  Ref<StemSet> empty = separate_stems_algorithmic(*test::make_silence(0, 22050));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frames, 0u);
  EXPECT_EQ(empty->sample_rate, 22050u);
  for (const StemChannelPair& s : empty->stems) EXPECT_TRUE(s.left.empty() && s.right.empty());

  Ref<StemSet> silent = separate_stems_algorithmic(*test::make_silence(1000, 44100));
  ASSERT_TRUE(silent);
  for (const StemChannelPair& s : silent->stems) {
    for (uint64_t i = 0; i < 1000; ++i) ASSERT_TRUE(s.left[i] == 0.0f && s.right[i] == 0.0f);
  }
}

TEST(StemSeparation, ASteadyLowToneSettlesMostlyIntoBassAndAHitIntoKick) {
  // 50 Hz for 2 s: both envelopes agree, so about 15 % of the low band stays in the kick.
  Ref<DecodedAudio> tone = test::make_sine(88200, 44100, 50.0, 0.8);
  Ref<StemSet> stems = separate_stems_algorithmic(*tone);
  ASSERT_TRUE(stems);
  double kick = 0.0, bass = 0.0;
  // Measures from about 1.8 s, when the envelopes have had time to settle, over roughly nine
  // periods of 882 frames. Magnitudes are summed because the signed halves of the wave would
  // cancel.
  for (uint64_t i = 80000; i < 88200; ++i) {
    kick += std::fabs(stems->stems[3].left[i]);
    bass += std::fabs(stems->stems[2].left[i]);
  }
  // A 15 % share for the kick leaves 85 % for the bass, a ratio of about 0.18, which lies between
  // the two bounds.
  EXPECT_LT(kick, 0.3 * bass);
  EXPECT_GT(kick, 0.05 * bass);

  // Silence, then a sudden low hit: the fast envelope leads, the gate opens wide.
  Ref<DecodedAudio> hit = test::make_audio(44100, 44100, [](uint64_t i) {
    // The subtraction is unsigned; the test on i keeps it from wrapping. The sine starts at phase
    // zero, so the hit begins without a step.
    return i < 22050 ? 0.0f : static_cast<float>(0.9 * std::sin(2.0 * 3.141592653589793 * 60.0 * (i - 22050) / 44100.0));
  });
  Ref<StemSet> hit_stems = separate_stems_algorithmic(*hit);
  ASSERT_TRUE(hit_stems);
  double hit_kick = 0.0, hit_bass = 0.0;
  // 600 frames are under one 60 Hz period (735 frames), so only the attack is measured.
  for (uint64_t i = 22050; i < 22050 + 600; ++i) {
    hit_kick += std::fabs(hit_stems->stems[3].left[i]);
    hit_bass += std::fabs(hit_stems->stems[2].left[i]);
  }
  EXPECT_GT(hit_kick, 0.5 * hit_bass);
}

class StemsCacheOrSeparate : public ::testing::Test {
 protected:
  // Records the virtual time at which separation starts: the sum of the sleeps before it.
  StemSleeper sleeper() {
    // Nothing really sleeps: the lambda only adds to the fixture's counters, so a test can check
    // the exact wait at once.
    return [this](milliseconds d) {
      slept_ += d;
      ++sleeps_;
      // Clears the flag during the chosen sleep, counted from 1. While clear_after_ is unset the
      // flag stays as the test left it.
      if (clear_after_ && sleeps_ == *clear_after_) manager_->set_busy(false);
    };
  }

  test::TempDir dir_;
  // Must stay declared after dir_, because members are initialised in declaration order and this
  // one needs the folder's path.
  std::shared_ptr<StemsManager> manager_ = stems_manager_init(dir_.path());
  Ref<DecodedAudio> audio_ = random_stereo(5000, 3);
  milliseconds slept_{0};
  int sleeps_ = 0;
  std::optional<int> clear_after_;
};

TEST_F(StemsCacheOrSeparate, SeparatesOnceAndThenReadsTheCacheFile) {
  Ref<StemSet> first = get_or_create_stems(*audio_, "hash1", *manager_, sleeper());
  ASSERT_TRUE(first);
  const auto file = manager_->stems_dir() / "hash1.qvstem";
  ASSERT_TRUE(std::filesystem::exists(file));
  // 20 bytes a frame is five stems of two channels at two bytes each; 5000 frames give 100017
  // bytes with the fixed 17.
  EXPECT_EQ(std::filesystem::file_size(file), 17u + 20u * 5000u);
  EXPECT_EQ(slept_, milliseconds(0));  // the flag was clear: no wait

  // A file with its model flag set and other content is returned as it stands.
  Ref<StemSet> marked = separate_stems_algorithmic(*test::make_silence(10, 8000));
  // The flag and the ten frames mark this file: a fresh separation of audio_ would give 5000
  // frames and a clear flag.
  marked->model_flag = true;
  ASSERT_TRUE(write_stem_cache(file, *marked).ok());
  // With the flag set, a cache miss would have to sleep, so a zero wait below shows that the file
  // is looked up first.
  manager_->set_busy(true);
  Ref<StemSet> cached = get_or_create_stems(*audio_, "hash1", *manager_, sleeper());
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->model_flag);
  EXPECT_EQ(cached->frames, 10u);
  EXPECT_EQ(slept_, milliseconds(0));  // a cache hit never waits
}

TEST_F(StemsCacheOrSeparate, WaitsForTheBusyFlagAtMostEightTimesFiftyMilliseconds) {
  manager_->set_busy(true);
  // Nobody clears the flag here, so the wait runs out after 8 × 50 ms and the stems are made
  // anyway.
  ASSERT_TRUE(get_or_create_stems(*audio_, "held", *manager_, sleeper()));
  EXPECT_EQ(slept_, milliseconds(400));
  EXPECT_EQ(sleeps_, 8);

  slept_ = milliseconds(0);
  // The sleeper compares the running count with clear_after_; without this reset it would go on
  // from 8 and never equal 3.
  sleeps_ = 0;
  clear_after_ = 3;  // the engine recovers during the wait
  // A new key is needed, since "held" may now be served from its file without a wait. The third
  // sleep clears the flag, giving 3 × 50 = 150 ms.
  ASSERT_TRUE(get_or_create_stems(*audio_, "recovers", *manager_, sleeper()));
  EXPECT_EQ(slept_, milliseconds(150));
}

TEST_F(StemsCacheOrSeparate, ADamagedCacheFileIsReplacedByAFreshSeparation) {
  const auto file = manager_->stems_dir() / "bad.qvstem";
  // One file has the wrong content and the other stops after 8 bytes. The explicit length keeps
  // the trailing zero bytes, at which a plain C string would end.
  for (const std::string& content : {std::string("JUNKJUNKJUNKJUNKJUNK"), std::string("QVST\x44\xac\0\0", 8)}) {
    std::ofstream(file, std::ios::binary) << content;
    Ref<StemSet> stems = get_or_create_stems(*audio_, "bad", *manager_, sleeper());
    ASSERT_TRUE(stems);
    EXPECT_EQ(stems->frames, 5000u);
    // Reading the file back shows that the damaged content was overwritten, not just ignored.
    auto reread = read_stem_cache(file);
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ((*reread)->frames, 5000u);
  }
}

TEST_F(StemsCacheOrSeparate, AKeyThatIsNotAPlainFileNameIsNeverUsedAsAPath) {
  // Covers a step up, a subfolder, the parent itself and an empty name. Each still gets its stems,
  // just without a cache file.
  for (const char* key : {"../escape", "a/b", "..", ""}) {
    Ref<StemSet> stems = get_or_create_stems(*audio_, key, *manager_, sleeper());
    ASSERT_TRUE(stems) << key;
    EXPECT_EQ(stems->frames, 5000u);
  }
  // This is where "../escape" would land if it were joined to the stems folder.
  EXPECT_FALSE(std::filesystem::exists(manager_->stems_dir().parent_path() / "escape.qvstem"));
  EXPECT_TRUE(std::filesystem::is_empty(manager_->stems_dir()));
}

TEST_F(StemsCacheOrSeparate, AStemsFolderThatCannotBeWrittenStillGivesStems) {
  // A file where the folder should be: no write can succeed there, whoever runs the test.
  std::filesystem::remove_all(manager_->stems_dir());
  // The folder has to be removed first, as a file cannot be created under the name of an existing
  // directory.
  std::ofstream(manager_->stems_dir()) << "in the way";
  Ref<StemSet> stems = get_or_create_stems(*audio_, "ro", *manager_, sleeper());
  ASSERT_TRUE(stems);
  EXPECT_EQ(stems->frames, 5000u);
  // The obstacle must survive: a failed cache write may not delete what stands in its place.
  EXPECT_TRUE(std::filesystem::is_regular_file(manager_->stems_dir()));
}

}  // namespace
}  // namespace qv
