// The built-in separator (stems add up to the input, vocal centred) and the cache-or-separate
// wrapper with its busy wait, run against a fake sleeper.
#include "stems/stem_separation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

#include "analysis/audio_fixtures.h"
#include "analysis/half_float.h"
#include "analysis/starter_synthesis.h"
#include "audio/render_state.h"
#include "stems/stem_cache.h"
#include "stems/stems_manager.h"
#include "temp_dir.h"

namespace qv {
namespace {

using std::chrono::milliseconds;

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
    Ref<DecodedAudio> audio = random_stereo(300000, rate);
    audio->sample_rate = rate;
    Ref<StemSet> stems = separate_stems_algorithmic(*audio);
    ASSERT_TRUE(stems);
    ASSERT_EQ(stems->frames, audio->frames);
    EXPECT_EQ(stems->sample_rate, rate);
    EXPECT_FALSE(stems->model_flag);
    // Each stem is rounded once to a half: its value moves by at most half a half's step
    // (2^-11 of it, or 2^-25 below the normals), which bounds how far the sum can move.
    double worst_excess = 0.0;
    for (uint64_t i = 0; i < audio->frames; ++i) {
      for (size_t channel = 0; channel < 2; ++channel) {
        double sum = 0.0, bound = 1e-6;
        for (const StemChannelPair& stem : stems->stems) {
          const double v = f16_to_f32(stem.halves[2 * i + channel]);
          sum += v;
          bound += std::fabs(v) * std::ldexp(1.0, -11) + std::ldexp(1.0, -25);
        }
        const double input = channel == 0 ? audio->left[i] : audio->right[i];
        worst_excess = std::max(worst_excess, std::fabs(sum - input) - bound);
      }
      const std::vector<uint16_t>& vocal = stems->stems[0].halves;
      ASSERT_EQ(vocal[2 * i], vocal[2 * i + 1]) << i;
    }
    EXPECT_LE(worst_excess, 0.0) << rate;
    for (const StemChannelPair& stem : stems->stems) {
      EXPECT_EQ(stem.frames, audio->frames);
      EXPECT_EQ(stem.sample_rate, rate);
    }
  }
}

TEST(StemSeparation, OppositeChannelsLeaveTheVocalSilentAndTheSideInTheInstrumental) {
  Ref<DecodedAudio> base = random_stereo(20000, 7);
  Ref<DecodedAudio> audio =
      test::make_audio(20000, 44100, [&](uint64_t i) { return base->left[i]; }, [&](uint64_t i) { return -base->left[i]; });
  Ref<StemSet> stems = separate_stems_algorithmic(*audio);
  ASSERT_TRUE(stems);
  for (uint64_t i = 0; i < audio->frames; ++i) {
    ASSERT_EQ(f16_to_f32(stems->stems[0].halves[2 * i]), 0.0f) << i;
    ASSERT_EQ(f16_to_f32(stems->stems[1].halves[2 * i]), -f16_to_f32(stems->stems[1].halves[2 * i + 1])) << i;
  }
}

TEST(StemSeparation, EmptyAndSilentTracksGiveEmptyAndSilentStems) {
  Ref<StemSet> empty = separate_stems_algorithmic(*test::make_silence(0, 22050));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->frames, 0u);
  EXPECT_EQ(empty->sample_rate, 22050u);
  for (const StemChannelPair& s : empty->stems) EXPECT_TRUE(s.halves.empty());

  Ref<StemSet> silent = separate_stems_algorithmic(*test::make_silence(1000, 44100));
  ASSERT_TRUE(silent);
  for (const StemChannelPair& s : silent->stems) EXPECT_EQ(s.halves, std::vector<uint16_t>(2000, 0));
}

TEST(StemSeparation, ASteadyLowToneSettlesMostlyIntoBassAndAHitIntoKick) {
  // 50 Hz for 2 s: both envelopes agree, so about 15 % of the low band stays in the kick.
  Ref<DecodedAudio> tone = test::make_sine(88200, 44100, 50.0, 0.8);
  Ref<StemSet> stems = separate_stems_algorithmic(*tone);
  ASSERT_TRUE(stems);
  double kick = 0.0, bass = 0.0;
  for (uint64_t i = 80000; i < 88200; ++i) {
    kick += std::fabs(f16_to_f32(stems->stems[3].halves[2 * i]));
    bass += std::fabs(f16_to_f32(stems->stems[2].halves[2 * i]));
  }
  EXPECT_LT(kick, 0.3 * bass);
  EXPECT_GT(kick, 0.05 * bass);

  // Silence, then a sudden low hit: the fast envelope leads, the gate opens wide.
  Ref<DecodedAudio> hit = test::make_audio(44100, 44100, [](uint64_t i) {
    return i < 22050 ? 0.0f : static_cast<float>(0.9 * std::sin(2.0 * 3.141592653589793 * 60.0 * (i - 22050) / 44100.0));
  });
  Ref<StemSet> hit_stems = separate_stems_algorithmic(*hit);
  ASSERT_TRUE(hit_stems);
  double hit_kick = 0.0, hit_bass = 0.0;
  for (uint64_t i = 22050; i < 22050 + 600; ++i) {
    hit_kick += std::fabs(f16_to_f32(hit_stems->stems[3].halves[2 * i]));
    hit_bass += std::fabs(f16_to_f32(hit_stems->stems[2].halves[2 * i]));
  }
  EXPECT_GT(hit_kick, 0.5 * hit_bass);
}

// The master of a deck playing a starter track's separated stems (vocal at 0.8, key lock at
// +4 %) for 10 s, through the whole render.
std::vector<float> master_with_stems(const Ref<DecodedAudio>& track, Ref<StemSet> stems) {
  auto [commands, consumer] = RezoreCommandRing::make();
  auto [telemetry, telemetry_reader] = TelemetryBuffer::make();
  RenderState s = rezore_new(48000, 2, make_param_block(), std::move(consumer), std::move(telemetry));
  EXPECT_TRUE(commands.push(make_load_track_command(0, 1, 1.0f, track, make_ref<BeatGrid>())));
  EXPECT_TRUE(commands.push(make_attach_stems_command(0, 1, std::move(stems))));
  s.params->set_deck(0, DeckParam::Play, 1.0f);
  s.params->set_deck(0, DeckParam::StemVocalGain, 0.8f);
  s.params->set_deck(0, DeckParam::PitchSlider, 0.5f);
  std::vector<float> master(2 * 48000 * 10);
  for (size_t at = 0; at < master.size(); at += 512) rezore_render(s, &master[at], 512);
  return master;
}

TEST(StemSeparation, ADeckPlaysTheSameSamplesFromAFreshSeparationAsFromTheCache) {
  test::TempDir dir;
  const StarterTrackRecipe recipe{.bpm = 124.0, .root_hz = 110.0f};
  const Ref<DecodedAudio> track = synthesize_demo_tracks(recipe).mix;
  Ref<StemSet> fresh = separate_stems_algorithmic(*track);
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(write_stem_cache(dir.path() / "song.qvstem", *fresh).ok());
  auto cached = read_stem_cache(dir.path() / "song.qvstem");
  ASSERT_TRUE(cached.ok()) << cached.error();

  const std::vector<float> from_separation = master_with_stems(track, fresh);
  const std::vector<float> from_cache = master_with_stems(track, std::move(cached).value());
  EXPECT_GT(test::rms(from_separation), 0.05);
  EXPECT_TRUE(from_separation == from_cache);  // bit for bit
}

class StemsCacheOrSeparate : public ::testing::Test {
 protected:
  // Records the virtual time at which separation starts: the sum of the sleeps before it.
  StemSleeper sleeper() {
    return [this](milliseconds d) {
      slept_ += d;
      ++sleeps_;
      if (clear_after_ && sleeps_ == *clear_after_) manager_->set_busy(false);
    };
  }

  test::TempDir dir_;
  std::shared_ptr<StemsManager> manager_ = stems_manager_init(dir_.path());
  Ref<DecodedAudio> audio_ = random_stereo(5000, 3);
  milliseconds slept_{0};
  int sleeps_ = 0;
  std::optional<int> clear_after_;
};

TEST_F(StemsCacheOrSeparate, SeparatesOnceAndThenReadsTheCacheFile) {
  Ref<StemSet> first = get_or_create_stems(*audio_, "hash1", *manager_, sleeper()).stems;
  ASSERT_TRUE(first);
  const auto file = manager_->stems_dir() / "hash1.qvstem";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(std::filesystem::file_size(file), 17u + 20u * 5000u);
  EXPECT_EQ(slept_, milliseconds(0));  // the flag was clear: no wait

  // A file with its model flag set and other content is returned as it stands.
  Ref<StemSet> marked = separate_stems_algorithmic(*test::make_silence(10, 8000));
  marked->model_flag = true;
  ASSERT_TRUE(write_stem_cache(file, *marked).ok());
  manager_->set_busy(true);
  Ref<StemSet> cached = get_or_create_stems(*audio_, "hash1", *manager_, sleeper()).stems;
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->model_flag);
  EXPECT_EQ(cached->frames, 10u);
  EXPECT_EQ(slept_, milliseconds(0));  // a cache hit never waits
}

TEST_F(StemsCacheOrSeparate, WaitsForTheBusyFlagAtMostEightTimesFiftyMilliseconds) {
  manager_->set_busy(true);
  ASSERT_TRUE(get_or_create_stems(*audio_, "held", *manager_, sleeper()).stems);
  EXPECT_EQ(slept_, milliseconds(400));
  EXPECT_EQ(sleeps_, 8);

  slept_ = milliseconds(0);
  sleeps_ = 0;
  clear_after_ = 3;  // the engine recovers during the wait
  ASSERT_TRUE(get_or_create_stems(*audio_, "recovers", *manager_, sleeper()).stems);
  EXPECT_EQ(slept_, milliseconds(150));
}

TEST_F(StemsCacheOrSeparate, ADamagedCacheFileIsReplacedByAFreshSeparation) {
  const auto file = manager_->stems_dir() / "bad.qvstem";
  for (const std::string& content : {std::string("JUNKJUNKJUNKJUNKJUNK"), std::string("QVST\x44\xac\0\0", 8)}) {
    std::ofstream(file, std::ios::binary) << content;
    Ref<StemSet> stems = get_or_create_stems(*audio_, "bad", *manager_, sleeper()).stems;
    ASSERT_TRUE(stems);
    EXPECT_EQ(stems->frames, 5000u);
    auto reread = read_stem_cache(file);
    ASSERT_TRUE(reread.ok()) << reread.error();
    EXPECT_EQ((*reread)->frames, 5000u);
  }
}

TEST_F(StemsCacheOrSeparate, AKeyThatIsNotAPlainFileNameIsNeverUsedAsAPath) {
  for (const char* key : {"../escape", "a/b", "..", ""}) {
    Ref<StemSet> stems = get_or_create_stems(*audio_, key, *manager_, sleeper()).stems;
    ASSERT_TRUE(stems) << key;
    EXPECT_EQ(stems->frames, 5000u);
  }
  EXPECT_FALSE(std::filesystem::exists(manager_->stems_dir().parent_path() / "escape.qvstem"));
  EXPECT_TRUE(std::filesystem::is_empty(manager_->stems_dir()));
}

TEST_F(StemsCacheOrSeparate, AStemsFolderThatCannotBeWrittenStillGivesStems) {
  // A file where the folder should be: no write can succeed there, whoever runs the test.
  std::filesystem::remove_all(manager_->stems_dir());
  std::ofstream(manager_->stems_dir()) << "in the way";
  Ref<StemSet> stems = get_or_create_stems(*audio_, "ro", *manager_, sleeper()).stems;
  ASSERT_TRUE(stems);
  EXPECT_EQ(stems->frames, 5000u);
  EXPECT_TRUE(std::filesystem::is_regular_file(manager_->stems_dir()));
}

// A cache file that would leave the disk with less than its floor free is not written: the
// stems still come, and the reason says what would have been left.
TEST_F(StemsCacheOrSeparate, ACacheThatWouldLeaveTheDiskNearlyFullIsNotWritten) {
  manager_->set_cache_limits(StemCacheLimits{.min_free_bytes = UINT64_MAX / 2});
  StemsFound found = get_or_create_stems(*audio_, "roomless", *manager_, sleeper());
  ASSERT_TRUE(found.stems);
  EXPECT_EQ(found.stems->frames, 5000u);
  EXPECT_TRUE(found.cache_file.empty());
  EXPECT_NE(found.cache_skipped.find("the disk is nearly full"), std::string::npos) << found.cache_skipped;
  EXPECT_FALSE(std::filesystem::exists(manager_->stems_dir() / "roomless.qvstem"));
}

TEST_F(StemsCacheOrSeparate, TheCacheStaysUnderItsCapByRemovingTheLeastRecentlyUsedFiles) {
  const uint64_t file_bytes = kStemCacheHeaderBytes + kStemCacheBytesPerFrame * 5000;
  manager_->set_cache_limits(StemCacheLimits{.min_free_bytes = 0, .min_free_share = 0.0,
                                             .max_cache_bytes = 2 * file_bytes, .max_cache_share = 1.0});
  const auto file = [&](const char* key) { return manager_->stems_dir() / (std::string(key) + ".qvstem"); };
  ASSERT_EQ(get_or_create_stems(*audio_, "a", *manager_, sleeper()).cache_file, file("a"));
  ASSERT_EQ(get_or_create_stems(*audio_, "b", *manager_, sleeper()).cache_file, file("b"));
  // "a" was written first, but a load read it since: "b" is the one used longest ago.
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(file("a"), now - std::chrono::hours(2));
  std::filesystem::last_write_time(file("b"), now - std::chrono::hours(1));
  ASSERT_EQ(get_or_create_stems(*audio_, "a", *manager_, sleeper()).cache_file, file("a"));

  StemsFound third = get_or_create_stems(*audio_, "c", *manager_, sleeper());
  EXPECT_EQ(third.cache_file, file("c"));
  EXPECT_EQ(third.removed, std::vector<std::filesystem::path>{file("b")});
  EXPECT_TRUE(std::filesystem::exists(file("a")));
  EXPECT_FALSE(std::filesystem::exists(file("b")));
}

}  // namespace
}  // namespace qv
