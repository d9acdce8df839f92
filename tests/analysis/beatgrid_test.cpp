// Beat grid detection on synthetic dance loops, clicks, and audio without a beat, and the phrase
// layout over beat counts.
#include "analysis/beatgrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "audio_fixtures.h"
#include "genre_synth.h"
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

// What has no beat gets no tempo, no grid and no phrases: digital silence; pink noise, loud
// or quiet, whose onsets repeat at no tempo (it read 166 BPM); a held tone, whose vibrato
// repeats steadily but never strikes.
TEST(BeatGrid, AudioWithoutABeatHasNoTempoNorGrid) {
  struct Case {
    test::Genre genre;
    double level;
    int variant;  // the held tone: a soft saw, or a sine
  };
  const Case cases[] = {{test::Genre::Silence, 0.0, 0},  {test::Genre::PinkNoise, 0.9, 0}, {test::Genre::PinkNoise, 0.02, 0},
                        {test::Genre::HeldTone, 0.8, 0}, {test::Genre::HeldTone, 0.3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.level);
    const BeatAnalysis beats = detect_beatgrid(*test::synth_genre_track(test::beatless_recipe(c.genre, c.level, c.variant)));
    EXPECT_EQ(beats.bpm, 0.0);
    EXPECT_EQ(beats.first_beat_frame, 0u);
    EXPECT_TRUE(beats.anchors.empty());
    EXPECT_TRUE(beats.phrases.empty());
  }
}

// Steady dance loops (kick on every beat, off-beat hats, a bass line on the off-beats) whose
// beats fall between hops: the search alone reads them to within its 10 ms hops only (128 read
// 127.66), which a synced deck hears as a drift of a few ms a second.
Ref<DecodedAudio> steady_minute(double bpm, double lead_in_seconds = 0.0) {
  return test::synth_loop(test::steady_loop(bpm, 60.0, lead_in_seconds));
}

TEST(BeatGrid, SteadyLoopsReadTheirTempoWithinTwoHundredthsOfABpm) {
  // Hard dance and hardcore keep the kick on every beat at 150 and 174: those are their beats.
  for (const double bpm : {120.0, 124.0, 126.0, 128.0, 130.0, 150.0, 174.0}) {
    SCOPED_TRACE(bpm);
    const BeatAnalysis beats = detect_beatgrid(*steady_minute(bpm));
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
    const BeatAnalysis beats = detect_beatgrid(*steady_minute(c.bpm, c.lead_in_seconds));
    EXPECT_NEAR(static_cast<double>(beats.first_beat_frame), c.lead_in_seconds * 44100.0, 441.0);
  }
}

// A sine kick has no click: what its onset leaves above 2 kHz is rounding dust, and taking a
// jump in that dust for a click put "1.1" a hop early (8.5 ms at 140, heard as a flam when
// two decks are synced).
TEST(BeatGrid, ASineKickWithoutAClickKeepsItsFirstBeatOnTheKick) {
  for (const double bpm : {128.0, 140.0, 174.0}) {
    SCOPED_TRACE(bpm);
    const BeatAnalysis beats = detect_beatgrid(*steady_minute(bpm, 0.3));
    EXPECT_NEAR(static_cast<double>(beats.first_beat_frame), 0.3 * 44100.0, 0.002 * 44100.0);
  }
}

// A pad swelling in under an 8 s intro rises too, but it is no kick: the grid starts at the
// first kick.
TEST(BeatGrid, FirstBeatSkipsAPadIntro) {
  Ref<DecodedAudio> track = test::synth_loop(test::steady_loop(124.0, 60.0, 8.0));
  for (uint64_t i = 0; i < track->frames; ++i) {
    const double t = static_cast<double>(i) / 44100.0;
    const auto pad = static_cast<float>(0.15 * std::min(1.0, t / 2.0) * std::sin(2.0 * std::numbers::pi * 110.0 * t));
    track->left[i] += pad;
    track->right[i] += pad;
  }
  const BeatAnalysis beats = detect_beatgrid(*track);
  EXPECT_NEAR(beats.bpm, 124.0, 0.02);
  EXPECT_NEAR(static_cast<double>(beats.first_beat_frame), 8.0 * 44100.0, 441.0);
}

// A tempo between hundredths is stored rounded (127.374 as 127.37), and the grid's phase is
// fitted at the stored tempo: over six minutes the rounding drifts the grid by 11 ms, split
// between the first and the last kick instead of all piled onto the last. (A grid cannot
// start before frame 0, so a track whose first kick is on frame 0 keeps the drift at its end.)
TEST(BeatGrid, RoundedTempoKeepsTheGridOnTheKicksOfALongTrack) {
  constexpr double kBpm = 127.374;
  constexpr double kFirstKick = 0.5 * 44100.0;
  test::LoopRecipe recipe = test::steady_loop(kBpm, 360.0, 0.5);
  recipe.chord_bed = true;
  const BeatAnalysis beats = detect_beatgrid(*test::synth_loop(recipe));
  EXPECT_EQ(beats.bpm, 127.37);
  const double beat_frames = 60.0 / kBpm * 44100.0;
  const double last_kick = kFirstKick + std::floor((360.0 * 44100.0 - kFirstKick) / beat_frames) * beat_frames;
  const double first_beat = static_cast<double>(beats.first_beat_frame);
  const double grid_frames = 60.0 / beats.bpm * 44100.0;
  const double grid_at_last_kick = first_beat + std::round((last_kick - first_beat) / grid_frames) * grid_frames;
  EXPECT_NEAR(first_beat, kFirstKick, 441.0);
  EXPECT_NEAR(grid_at_last_kick, last_kick, 441.0);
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

// Tracks of every genre a DJ plays, with a drumless breakdown in the middle: each reads its
// tempo to the hundredth, in the octave a DJ counts it (drum & bass and dubstep read at half
// tempo when the slower octave won every tie), and its grid starts on its first kick.
struct GenreCase {
  test::Genre genre;
  double bpm;
  int variant = 0;
  bool amen = false;
};

test::GenreRecipe recipe_of(const GenreCase& c, uint64_t seed, int intro_bars = 0) {
  test::GenreRecipe r;
  r.genre = c.genre;
  r.bpm = c.bpm;
  r.variant = c.variant;
  r.amen = c.amen;
  r.seconds = 75.0;
  r.intro_bars = intro_bars;
  r.breakdown_bars = 8;
  r.seed = seed;
  r.tonic = static_cast<int>(seed % 12);
  if (c.genre == test::Genre::HipHop) r.humanize_ms = 4.0;
  return r;
}

void expect_tempo_and_first_kick(const test::GenreRecipe& r) {
  SCOPED_TRACE(testing::Message() << test::genre_name(r.genre) << " at " << r.bpm << " BPM, pattern " << r.variant
                                  << (r.amen ? " (amen)" : "") << ", first kick at " << test::first_kick_seconds(r) << " s");
  const BeatAnalysis beats = detect_beatgrid(*test::synth_genre_track(r));
  EXPECT_NEAR(beats.bpm, r.bpm, 0.02);
  // 10 ms: a hop, and far less than a DJ hears as a flam.
  EXPECT_NEAR(static_cast<double>(beats.first_beat_frame) / r.sample_rate, test::first_kick_seconds(r), 0.010);
}

TEST(BeatGrid, EveryGenreReadsItsTempoOnTheBeat) {
  using test::Genre;
  const GenreCase cases[] = {
      // Four-on-the-floor, with claps or without.
      {Genre::House, 122.0}, {Genre::House, 127.37, 1}, {Genre::Techno, 130.0}, {Genre::Techno, 135.0, 1},
      {Genre::Techno, 140.0}, {Genre::Trance, 132.0}, {Genre::Trance, 138.0, 1},
      // Half-time drums: the snare on the third beat.
      {Genre::Dubstep, 140.0}, {Genre::Dubstep, 142.0, 1},
      // Two-step and amen breaks, breakbeat and garage.
      {Genre::DrumAndBass, 170.0}, {Genre::DrumAndBass, 172.5, 1}, {Genre::DrumAndBass, 174.0, 0, true},
      {Genre::DrumAndBass, 176.0, 0, true}, {Genre::Breakbeat, 128.0}, {Genre::Breakbeat, 132.0, 1},
      // Swung and humanised hip-hop.
      {Genre::HipHop, 85.0}, {Genre::HipHop, 90.0, 1}, {Genre::HipHop, 95.0},
  };
  uint64_t seed = 1;
  for (const GenreCase& c : cases) expect_tempo_and_first_kick(recipe_of(c, ++seed));
}

// Salsa has no kick drum: the kick band holds the bass's anticipations and the tumba's open
// tones on the "and"s, evenly spaced at half the tempo, and the tempo is that of the bell and
// the guiro on every quarter (the clave and congas alone, or the band's percussion). At 173.5
// and 181.5 the search's period is a tenth of a percent off, and the bell's strokes, folded
// over the track at it, smeared across the beat (read 86.75 and 90.75).
TEST(BeatGrid, SalsaReadsTheTempoOfItsBell) {
  using test::Genre;
  struct SalsaCase {
    GenreCase track;
    uint64_t seed;
  };
  const SalsaCase cases[] = {{{Genre::Salsa, 176.0}, 41},
                             {{Genre::Salsa, 176.0, 1}, 42},
                             {{Genre::Salsa, 180.0, 1}, 43},
                             {{Genre::Salsa, 173.5}, 45},
                             {{Genre::Salsa, 181.5}, 51}};
  for (const SalsaCase& c : cases) {
    const test::GenreRecipe r = recipe_of(c.track, c.seed);
    EXPECT_NEAR(detect_beatgrid(*test::synth_genre_track(r)).bpm, r.bpm, 0.02) << "pattern " << r.variant << " at " << r.bpm;
  }
}

// 32 s and more of pads before the drums: the tempo comes from where the beat is, and "1.1"
// sits on the first kick, not somewhere in the intro.
TEST(BeatGrid, LongBeatlessIntroNeitherSetsTheTempoNorTheGrid) {
  using test::Genre;
  struct IntroCase {
    GenreCase track;
    int intro_bars;
  };
  const IntroCase cases[] = {
      {{Genre::House, 124.0}, 17},          // 32.9 s
      {{Genre::Trance, 138.0}, 20},         // 34.8 s
      {{Genre::DrumAndBass, 174.0}, 24},    // 33.1 s
      {{Genre::DrumAndBass, 172.0, 0, true}, 24},
      {{Genre::HipHop, 90.0}, 12},          // 32 s
  };
  uint64_t seed = 50;
  for (const IntroCase& c : cases) expect_tempo_and_first_kick(recipe_of(c.track, ++seed, c.intro_bars));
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
