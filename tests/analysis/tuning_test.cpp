// The reference pitch of tracks tuned off A = 440, and of those that keep it.
#include "analysis/tuning.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analysis/chroma.h"
#include "genre_synth.h"

namespace qv {
namespace {

double reference_of(const test::GenreRecipe& r) {
  const Ref<DecodedAudio> audio = test::synth_genre_track(r);
  ChromaReader reader(audio->sample_rate);
  return estimate_reference_hz(*audio, audio->frames, reader);
}

double cents(double reference_hz) { return 1200.0 * std::log2(reference_hz / 440.0); }

// Mastered at 432 or 445, pitched ±2 %, on soft pads, saws and squares. A track more than half
// a semitone off is nearer the next semitone's tuning, and is read against that (+58 cents is
// 42 cents flat of the semitone above).
TEST(Tuning, TracksOffA440ReadTheirTuning) {
  struct Case {
    double reference_hz;
    test::Genre genre;
    test::Timbre timbre;
    double expected_cents;
  };
  const Case cases[] = {
      {432.0, test::Genre::House, test::Timbre::Saw, -31.8},    {445.0, test::Genre::HipHop, test::Timbre::Soft, 19.6},
      {448.8, test::Genre::Techno, test::Timbre::Square, 34.3}, {431.2, test::Genre::Rock, test::Timbre::Soft, -35.0},
      {436.0, test::Genre::Garage, test::Timbre::Saw, -15.8},   {454.8, test::Genre::Trance, test::Timbre::Saw, -42.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.reference_hz << " Hz");
    test::GenreRecipe r;
    r.genre = c.genre;
    r.timbre = c.timbre;
    r.seconds = 30.0;
    r.reference_hz = c.reference_hz;
    // Within the scatter of the peaks' readings (third harmonics lie 2 cents sharp).
    EXPECT_NEAR(cents(reference_of(r)), c.expected_cents, 2.5);
  }
}

// A track at 440, or a few cents off it (as near as a tuning can be told), reads against 440
// itself, as does audio whose peaks fit no tuning: silence and noise.
TEST(Tuning, A440AndWhatHasNoTuningKeep440) {
  struct Case {
    test::Genre genre;
    double reference_hz;
  };
  const Case cases[] = {{test::Genre::House, 440.0},     {test::Genre::DrumAndBass, 440.0}, {test::Genre::HipHop, 440.5},
                        {test::Genre::Silence, 440.0},   {test::Genre::PinkNoise, 440.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.reference_hz << " Hz");
    test::GenreRecipe r = test::has_beat(c.genre) ? test::GenreRecipe{} : test::beatless_recipe(c.genre, 0.8);
    r.genre = c.genre;
    r.timbre = test::Timbre::Saw;
    r.seconds = 30.0;
    r.reference_hz = c.reference_hz;
    EXPECT_EQ(reference_of(r), 440.0);
  }
}

}  // namespace
}  // namespace qv
