// Beat grid detection on synthetic dance loops, clicks and silence, and the phrase layout over
// beat counts.
#include "analysis/beatgrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "audio_fixtures.h"
#include "music_synth.h"

namespace qv {
namespace {

// Clicks of 10 full-scale frames every `period_frames`, the first at `first_frame`.
Ref<DecodedAudio> click_track(uint64_t frames, uint64_t period_frames, uint64_t first_frame) {
  return test::make_audio(frames, 44100, [=](uint64_t i) {
    return i >= first_frame && (i - first_frame) % period_frames < 10 ? 1.0f : 0.0f;
  });
}

TEST(BeatGrid, ShortAudioGetsTheFixedGrid) {
  for (const uint64_t frames : {uint64_t{0}, uint64_t{1000}, uint64_t{83790} /* 1.9 s */, uint64_t{88199}}) {
    SCOPED_TRACE(frames);
    const BeatAnalysis beats = detect_beatgrid(*click_track(frames, 22050, 0));
    EXPECT_EQ(beats.bpm, 128.0);
    EXPECT_EQ(beats.first_beat_frame, 0u);
    ASSERT_EQ(beats.anchors.size(), 1u);
    EXPECT_EQ(beats.anchors[0], (GridAnchor{0, 0, 128.0}));
    EXPECT_TRUE(beats.phrases.empty());
  }
}

// No onsets means no tempo scores above zero: the first coarse tempo, 65 BPM, stays.
TEST(BeatGrid, SilenceReads65BpmFromFrameZero) {
  const BeatAnalysis beats = detect_beatgrid(*test::make_silence(30 * 44100, 44100));
  EXPECT_EQ(beats.bpm, 65.0);
  EXPECT_EQ(beats.first_beat_frame, 0u);
  EXPECT_EQ(beats.anchors, (std::vector<GridAnchor>{{0, 0, 65.0}}));
  // 30 s at 65 BPM is 32.5 beats: two phrases of 16.
  ASSERT_EQ(beats.phrases.size(), 2u);
  EXPECT_EQ(beats.phrases[1], (Phrase{"Build", 16, 32, "#3B82F6"}));
}

// Steady dance loops (kick on every beat, off-beat hats, a bass line on the off-beats) whose
// beats fall between hops: the search alone reads them to within its 10 ms hops only (128 read
// 127.66), which a synced deck hears as a drift of a few ms a second.
test::LoopSpec steady_loop(double bpm, double lead_in_seconds = 0.0) {
  test::LoopSpec spec;
  spec.bpm = bpm;
  spec.seconds = 60.0;
  spec.lead_in_seconds = lead_in_seconds;
  spec.hats_on_every_eighth = false;
  spec.snare = false;
  spec.bass_line = true;
  return spec;
}

TEST(BeatGrid, SteadyLoopsReadTheirTempoWithinTwoHundredthsOfABpm) {
  for (const double bpm : {120.0, 124.0, 126.0, 128.0, 130.0}) {
    SCOPED_TRACE(bpm);
    const BeatAnalysis beats = detect_beatgrid(*test::synth_loop(steady_loop(bpm)));
    EXPECT_NEAR(beats.bpm, bpm, 0.02);
    EXPECT_EQ(beats.bpm, std::round(beats.bpm * 100.0) / 100.0) << "stored to the hundredth";
    EXPECT_EQ(beats.anchors, (std::vector<GridAnchor>{{beats.first_beat_frame, 0, beats.bpm}}));
  }
}

// "1.1" sits on the first kick: 10 ms is a hop, and far less than a DJ would hear as a flam.
TEST(BeatGrid, FirstBeatSitsOnTheFirstKick) {
  struct Case {
    double lead_in_seconds;
    double bpm;
  };
  for (const Case c : {Case{0.0, 124.0}, Case{0.25, 124.0}, Case{0.0, 128.0}, Case{0.25, 128.0}, Case{1.3, 126.0}}) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM after " << c.lead_in_seconds << " s");
    const BeatAnalysis beats = detect_beatgrid(*test::synth_loop(steady_loop(c.bpm, c.lead_in_seconds)));
    EXPECT_NEAR(static_cast<double>(beats.first_beat_frame), c.lead_in_seconds * 44100.0, 441.0);
  }
}

// Clicks on hop boundaries: every tempo whose lags round to the same hop counts scores alike in
// the search (120 BPM read 119.75); the fit over the whole track reads the exact tempo and the
// first click.
TEST(BeatGrid, PerfectClickReadsItsExactTempoAndFirstBeat) {
  struct Case {
    uint64_t period_frames;
    uint64_t first_frame;
    double bpm;
  };
  const Case cases[] = {
      {22050, 0, 120.0},       {26460, 0, 100.0},         {33075, 0, 80.0},
      {21168, 441 * 7, 125.0}, {17640, 441 * 33, 150.0}, {22050, 22050 * 3 + 441 * 5, 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bpm);
    const BeatAnalysis beats = detect_beatgrid(*click_track(60 * 44100, c.period_frames, c.first_frame));
    EXPECT_EQ(beats.bpm, c.bpm);
    EXPECT_NEAR(static_cast<double>(beats.first_beat_frame), static_cast<double>(c.first_frame), 441.0);
  }
}

TEST(Phrases, FollowTheBeatCount) {
  EXPECT_TRUE(layout_phrases(0).empty());
  EXPECT_TRUE(layout_phrases(15).empty());
  EXPECT_EQ(layout_phrases(16), (std::vector<Phrase>{{"Intro", 0, 16, "#06B6D4"}}));

  const std::vector<Phrase> short_track = layout_phrases(127);
  ASSERT_EQ(short_track.size(), 8u);
  EXPECT_EQ(short_track[7], (Phrase{"Drop", 112, 127, "#EF4444"}));

  const std::vector<Phrase> long_track = layout_phrases(200);
  ASSERT_EQ(long_track.size(), 7u);
  const Phrase expected[] = {
      {"Intro", 0, 32, "#06B6D4"},       {"Build", 32, 64, "#3B82F6"},  {"Drop", 64, 96, "#EF4444"},
      {"Breakdown", 96, 128, "#A855F7"}, {"Outro", 128, 160, "#10B981"}, {"Intro", 160, 192, "#06B6D4"},
      {"Build", 192, 200, "#3B82F6"},
  };
  for (size_t i = 0; i < long_track.size(); ++i) EXPECT_EQ(long_track[i], expected[i]) << i;
  EXPECT_EQ(layout_phrases(128).size(), 4u);
}

}  // namespace
}  // namespace qv
