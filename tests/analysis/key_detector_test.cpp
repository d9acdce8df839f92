// Key, loudness, auto-gain and energy on synthetic audio and chord progressions, and the
// Camelot parser.
#include "analysis/key_detector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/beatgrid.h"
#include "analysis/camelot_key.h"
#include "analysis/chroma.h"
#include "analysis/loudness.h"
#include "audio_fixtures.h"
#include "beatless_synth.h"
#include "genre_synth.h"
#include "music_synth.h"
#include "temp_dir.h"

namespace qv {
namespace {

TEST(KeyDetector, ZeroFramesGiveTheDefaults) {
  const KeyAnalysis key = detect_key(*test::make_silence(0, 44100));
  EXPECT_EQ(key.camelot_key, "8A");
  EXPECT_EQ(key.musical_key, "Am");
  EXPECT_EQ(key.key_index, 7);
  EXPECT_EQ(key.lufs_integrated, -14.0f);
  EXPECT_EQ(key.autogain_db, 0.0f);
  EXPECT_EQ(key.energy_level, 5);
}

// Silence is at the loudness floor of 1e-6 RMS.
TEST(KeyDetector, SilenceIsAtTheLoudnessFloor) {
  const KeyAnalysis key = detect_key(*test::make_silence(44100, 44100));
  EXPECT_FLOAT_EQ(key.lufs_integrated, -120.691f);
  EXPECT_EQ(key.autogain_db, 12.0f);
  EXPECT_EQ(key.energy_level, 1);
}

// No pitched content, no key: silence (it read 5A, the first candidate of equal scores) and pink
// noise, loud or quiet (its peaks fall on every pitch class alike; it read 8B). A held tone has
// pitch: a soft saw's key has the tone for its tonic (its partials sound its major triad); a
// lone sine's pitch class is the tonic's, or another key's third or fifth.
TEST(KeyDetector, OnlyPitchedContentHasAKey) {
  struct Case {
    test::Genre genre;
    double level;
    int variant;  // the held tone: a soft saw, or a sine
    bool keyed;
    bool tonic_is_the_tone;
  };
  const Case cases[] = {{test::Genre::Silence, 0.0, 0, false, false},   {test::Genre::PinkNoise, 0.9, 0, false, false},
                        {test::Genre::PinkNoise, 0.02, 0, false, false}, {test::Genre::HeldTone, 0.8, 0, true, true},
                        {test::Genre::HeldTone, 0.3, 1, true, false}};
  for (const Case& c : cases) {
    test::GenreRecipe r = test::beatless_recipe(c.genre, c.level, c.variant);
    r.tonic = 4;
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.level);
    const KeyAnalysis key = detect_key(*test::synth_genre_track(r));
    if (!c.keyed) {
      EXPECT_EQ(key.key_index, kNoKey);
      EXPECT_EQ(key.camelot_key, "");
      EXPECT_EQ(key.musical_key, "");
    } else {
      ASSERT_NE(key.key_index, kNoKey);
      if (c.tonic_is_the_tone) {
        EXPECT_EQ(key_table_row(key.key_index).tonic, 4) << key.musical_key;
      }
    }
  }
}

// The meters' calibration: a full-scale 1 kHz sine reads −3.01 LUFS in one channel, so in both
// channels 0 LUFS, give or take the K-weighting's few hundredths of a dB at 1 kHz.
TEST(KeyDetector, FullScaleSineMeasuresItsLoudness) {
  const KeyAnalysis key = detect_key(*test::make_sine(10 * 44100, 44100, 1000.0, 1.0));
  EXPECT_NEAR(key.lufs_integrated, 0.0f, 0.1f);
  EXPECT_EQ(key.autogain_db, -12.0f);  // −14 limited to −12
  EXPECT_EQ(key.energy_level, 10);
}

// Broadcast loudness meters gate out silence and quiet passages: a track with a long quiet
// intro reads as loud as its body, where a plain mean over the track read it several dB low.
TEST(Loudness, MatchesTheBroadcastMeterOnMusic) {
  const test::TempDir folder;
  struct Case {
    test::Genre genre;
    double level;
    uint32_t sample_rate;
    int intro_bars;
  };
  const Case cases[] = {
      {test::Genre::House, 0.9, 44100, 0},     {test::Genre::DrumAndBass, 0.5, 48000, 0},
      {test::Genre::HipHop, 0.25, 44100, 0},   {test::Genre::Trance, 0.9, 44100, 16},
      {test::Genre::Dubstep, 0.1, 96000, 0},
  };
  for (const Case& c : cases) {
    test::GenreRecipe r;
    r.genre = c.genre;
    r.seconds = 40.0;
    r.level = c.level;
    r.sample_rate = c.sample_rate;
    r.intro_bars = c.intro_bars;
    const Ref<DecodedAudio> track = test::synth_genre_track(r);
    const auto path = folder.path() / "track.wav";
    ASSERT_TRUE(test::write_wav16(path, *track));
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.sample_rate << " Hz");
    EXPECT_NEAR(measure_loudness(*track).lufs_integrated, test::ffmpeg_integrated_loudness(path), 0.3);
  }
}

TEST(KeyDetector, AMinorTriadReadsAm) {
  const auto triad = test::make_audio(4 * 44100, 44100, [](uint64_t i) {
    const double t = static_cast<double>(i) / 44100.0;
    double v = 0.0;
    for (const double hz : {440.0, 523.2511, 659.2551}) v += 0.2 * std::sin(2.0 * std::numbers::pi * hz * t);
    return static_cast<float>(v);
  });
  const KeyAnalysis key = detect_key(*triad);
  EXPECT_EQ(key.camelot_key, "8A");
  EXPECT_EQ(key.musical_key, "Am");
  EXPECT_EQ(key.key_index, 7);
}

// Cadences in every key with the tonic in the bass and drums on top: each major and each minor
// one reads its exact key. Scored by plain weighted sums, every major cadence read as a minor
// key (the minor profile's weights sum higher).
TEST(KeyDetector, EveryMajorAndMinorCadenceReadsItsKey) {
  for (int tonic = 0; tonic < 12; ++tonic) {
    for (const bool minor : {false, true}) {
      const KeyTableRow& expected = key_for_tonic(tonic, !minor);
      SCOPED_TRACE(expected.musical_key);
      const KeyAnalysis key = detect_key(*test::synth_progression(tonic, test::cadence(minor), 45.0, true));
      EXPECT_EQ(key.camelot_key, expected.camelot_key);
      EXPECT_EQ(key.musical_key, expected.musical_key);
      EXPECT_EQ(key.key_index, expected.key_index);
    }
  }
}

// Dance loops under the drums of every genre, read as the analysis reads them (with the bars of
// the track's own grid): minor loops whose notes are their relative major's (i–VI–III–VII is
// vi–IV–I–V in another order), loops that start away from the tonic, modal vamps, and seventh
// chords. Read from 16 short windows with 12.5 Hz filters, half of them came out a fifth off,
// relative or clashing.
TEST(KeyDetector, LabelledProgressionsUnderDrumsReadTheirKey) {
  const test::Genre genres[] = {test::Genre::House, test::Genre::Techno, test::Genre::Trance, test::Genre::Dubstep,
                                test::Genre::DrumAndBass, test::Genre::Breakbeat, test::Genre::HipHop};
  const double tempos[] = {124.0, 132.0, 138.0, 140.0, 174.0, 128.0, 90.0};
  int tracks = 0;
  int exact = 0;
  std::string misses;
  for (const test::LabelledProgression& p : test::labelled_progressions()) {
    for (int k = 0; k < 3; ++k) {
      const size_t g = static_cast<size_t>(tracks) % std::size(genres);
      test::GenreRecipe r;
      r.genre = genres[g];
      r.bpm = tempos[g];
      r.seconds = 60.0;
      r.tonic = (tracks * 5 + 2) % 12;
      r.major = p.major;
      r.progression = p.chords;
      r.bars_per_chord = p.bars_per_chord;
      r.variant = k == 2 ? 1 : 0;
      r.intro_bars = k == 1 ? 8 : 0;
      r.breakdown_bars = 8;
      r.seed = static_cast<uint64_t>(700 + tracks);
      const Ref<DecodedAudio> track = test::synth_genre_track(r);
      const BeatAnalysis beats = detect_beatgrid(*track);
      const int32_t read = estimate_key_index(*track, BarClock{beats.first_beat_frame, beats.bpm});
      const KeyTableRow& truth = key_for_tonic(r.tonic, r.major);
      ++tracks;
      if (read == truth.key_index) {
        ++exact;
      } else {
        misses += std::string(" ") + p.name + " in " + truth.musical_key + " read " + key_table_row(read).musical_key + ";";
      }
    }
  }
  EXPECT_GE(exact * 100, tracks * 80) << exact << " of " << tracks << " exact; missed:" << misses;
}

// Minor loops whose notes are their relative major's, under dembow and footwork: only the bars
// tell the keys apart, and the bars are the grid's. Read at double tempo (dembow) or half
// (footwork), a bar reading heard every second chord, or two bars as one, and the relative
// major won; on the grid at the kicks' own tempo they read their key.
TEST(KeyDetector, MinorLoopsReadTheirKeyOnTheBarsOfTheSettledGrid) {
  struct Case {
    test::Genre genre;
    double bpm;
    int tonic;
    int progression;  // index into labelled_progressions(): 0 i-VI-III-VII, 4 VI-VII-i-i
  };
  const Case cases[] = {
      {test::Genre::Reggaeton, 90.0, 1, 0},  {test::Genre::Reggaeton, 96.0, 4, 0},
      {test::Genre::Reggaeton, 96.0, 9, 0},  {test::Genre::Footwork, 160.0, 4, 4},
      {test::Genre::Footwork, 160.0, 9, 4},
  };
  const std::vector<test::LabelledProgression> progressions = test::labelled_progressions();
  for (const Case& c : cases) {
    const test::LabelledProgression& p = progressions[static_cast<size_t>(c.progression)];
    test::GenreRecipe r;
    r.genre = c.genre;
    r.bpm = c.bpm;
    r.seconds = 60.0;
    r.tonic = c.tonic;
    r.major = p.major;
    r.progression = p.chords;
    r.bars_per_chord = p.bars_per_chord;
    r.breakdown_bars = 0;
    r.seed = static_cast<uint64_t>(c.tonic * 31 + c.progression);
    const KeyTableRow& truth = key_for_tonic(r.tonic, r.major);
    SCOPED_TRACE(testing::Message() << test::genre_name(c.genre) << " at " << c.bpm << ", " << p.name << " in "
                                    << truth.musical_key);
    const Ref<DecodedAudio> track = test::synth_genre_track(r);
    const BeatAnalysis beats = detect_beatgrid(*track);
    EXPECT_STREQ(key_table_row(estimate_key_index(*track, BarClock{beats.first_beat_frame, beats.bpm})).musical_key,
                 truth.musical_key);
  }
}

// Harmony the profiles and the tonic triads misread, under the drums of the genres it is heard
// in, each labelled by the key a DJ would call: an aeolian vamp ending on its tonic (it read its
// VI), a major loop dwelling on IV, a dorian vamp (read as its parallel major), minor chords
// sounding only as short stabs (read a fifth or a tone away), minor vamps carried by a bass line
// alone (read as their relative or parallel major, or their VI), tracks in one key for 18
// bars and another for the last 12 (read as the last, or as a third key that fits both), a minor
// loop on squares (each note's fifth harmonic sounds its major third: read as the parallel
// major), minor loops heard only in a gliding sub bass (read as its VI), power chords on
// squares (a partial's leftover where the third would be: read as the parallel major), a
// rootless two-five-one (read as its V, also where the tonic's voicing sounds the triad a fifth
// above the bass, as the relative major where the bass plays only after the kick on the one,
// whose falling pitch hid it, and as its iii where only a sine sub below C2 plays the root),
// harmonic minor resting on its dominant (read as V), a
// minor loop on saws pitched 2 % sharp (every note 34 cents off the tempered pitches of A = 440:
// read as its parallel major), power chords on saws over a bass whose fundamental the kick's
// ringing body hides (its fifth partial sounded the major third: read as the relative major) and
// power chords on squares over a bass on their roots (the bass's fifth partial two octaves below
// the pads' made theirs look like a chord's own third: read as the parallel major) and a dorian
// vamp of power chords on saws (the lead's fifth partials near the chroma's top, whose 7th
// partials lie above it, counted whole: read as the parallel major), a jazz combo's rootless
// two-five-one in E flat major (its ii's voicing is G minor with its seventh) and a cumbia whose
// chords sound only on the off-beats, short, over a bass on the beats (read as its parallel
// minor), and I-IV-I-V on squares in F sharp, whose pads' A sharp shares its bin with the F
// sharp bass's fifth partial (the third went unheard and bars of I read as V: read as its V),
// a cumbia in G sharp minor whose congas ring on E in every bar (read as E major), and power
// chords on saws over trance's bass of 16ths, each struck from the start of its wave
// (its fundamental sounds only as lines a semitone either side of it: read as the relative
// major) or on squares over afrobeats' bass, which comes in after the downbeat (the phrases'
// first bars heard only the kick: read as the relative major), minor ninth chords and rootless
// voicings on squares (each note's twelfth sounds a fifth over it: read a fifth up) and a minor
// bass line alone under drum & bass, whose notes' fifth partials, off the place a fundamental
// under the kick is read at, sounded their major thirds (read as the parallel major).
TEST(KeyDetector, ModalSparseAndChangingHarmonyReadsTheKeyADjCalls) {
  struct Case {
    const char* name;
    test::Genre genre;
    double bpm;
    test::LabelledProgression progression;
    int tonic;
    uint64_t seed;
    test::Harmony harmony = test::Harmony::Pads;
    int second_tonic = -1;
    test::Timbre timbre = test::Timbre::Soft;
    test::Voicing voicing = test::Voicing::Triads;
    double reference_hz = 440.0;
    int intro_bars = 0;
    int variant = 0;
  };
  const std::vector<test::LabelledProgression> modal = test::modal_progressions();
  const std::vector<test::LabelledProgression> loops = test::labelled_progressions();
  const std::vector<test::LabelledProgression> harmonic = test::harmonic_progressions();
  const Case cases[] = {
      {"aeolian vamp", test::Genre::HipStep, 88.0, modal[0], 0, 41},
      {"I-IV-V-IV", test::Genre::BoomBap, 90.0, modal[2], 0, 42},
      {"dorian vamp", test::Genre::HipStep, 88.0, modal[6], 0, 43},
      {"sparse minor", test::Genre::Rock, 110.0, loops[0], 6, 44, test::Harmony::Stabs},
      {"sparse minor", test::Genre::Schaffel, 128.0, loops[4], 7, 45, test::Harmony::Stabs},
      {"sparse minor", test::Genre::Afro, 118.0, loops[6], 10, 46, test::Harmony::Stabs},
      {"bass only minor", test::Genre::Rock, 110.0, loops[0], 3, 52, test::Harmony::BassOnly},
      {"bass only minor", test::Genre::House, 124.0, loops[8], 2, 71, test::Harmony::BassOnly},
      {"bass only minor", test::Genre::HipHop, 94.0, loops[4], 5, 74, test::Harmony::BassOnly},
      {"18 + 12 bars", test::Genre::House, 124.0, loops[4], 1, 102, test::Harmony::Pads, 8},
      {"18 + 12 bars", test::Genre::HipHop, 90.0, loops[4], 4, 127, test::Harmony::Pads, 9},
      {"square minor", test::Genre::Garage, 132.0, loops[1], 4, 301, test::Harmony::Pads, -1, test::Timbre::Square},
      {"sub glide minor", test::Genre::HipHop, 90.0, loops[4], 7, 310, test::Harmony::SubGlide},
      {"sub glide minor", test::Genre::House, 124.0, loops[4], 6, 406, test::Harmony::SubGlide},
      {"power chords", test::Genre::Garage, 132.0, loops[4], 0, 400, test::Harmony::Pads, -1, test::Timbre::Square,
       test::Voicing::Power},
      {"rootless ii-V-I", test::Genre::DrumAndBass, 172.0, harmonic[3], 10, 410, test::Harmony::Pads, -1,
       test::Timbre::Soft, test::Voicing::Rootless},
      {"i-iv-V-V on saws", test::Genre::HipHop, 94.0, harmonic[6], 0, 400, test::Harmony::Pads, -1, test::Timbre::Saw},
      {"saw minor 2 % sharp", test::Genre::Techno, 130.0, loops[1], 3, 320, test::Harmony::Pads, -1, test::Timbre::Saw,
       test::Voicing::Triads, 448.8},
      {"rootless ii-V-I after an intro without bass", test::Genre::Rock, 110.0, harmonic[3], 1, 9001, test::Harmony::Pads,
       -1, test::Timbre::Soft, test::Voicing::Rootless, 440.0, 12},
      {"minor sevenths over a sub bass", test::Genre::HipHop, 85.0, loops[0], 6, 7000, test::Harmony::Pads, -1,
       test::Timbre::Soft, test::Voicing::Triads, 440.0, 0, 1},
      {"minor sevenths over a bass that anticipates the bar", test::Genre::Reggaeton, 92.0, loops[0], 1, 1501,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Triads, 440.0, 0, 1},
      {"minor ninth vamp", test::Genre::Techno, 130.0, modal[7], 6, 1606, test::Harmony::Pads, -1, test::Timbre::Soft,
       test::Voicing::Ninths},
      {"minor sevenths whose downbeats ring with the last chord", test::Genre::Reggaeton, 100.0, loops[0], 11, 1677,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Triads, 440.0, 0, 1},
      {"rootless ii-V-I whose tonic sounds its fifth's triad over the bass", test::Genre::BoomBap, 90.0, harmonic[3], 9,
       609, test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Rootless},
      {"rootless ii-V-i whose bass plays after the kick", test::Genre::Schaffel, 128.0, harmonic[4], 0, 900,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Rootless},
      {"rootless ii-V-I whose root only a sine sub below C2 plays", test::Genre::HipHop, 94.0, harmonic[3], 9, 801,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Rootless},
      {"minor sevenths struck while the chord on their seventh still rings", test::Genre::Reggaeton, 96.0, loops[0], 9,
       1659, test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Triads, 440.0, 0, 1},
      {"minor sevenths whose VII7 comes in over III's ringing bass", test::Genre::Reggaeton, 92.0, loops[0], 2, 1606,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Triads, 440.0, 0, 1},
      {"I-IV-I-V on squares", test::Genre::HipHop, 94.0, loops[7], 9, 891, test::Harmony::Pads, -1, test::Timbre::Square},
      {"power chords over a bass the kick hides", test::Genre::BoomBap, 90.0, loops[0], 0, 400, test::Harmony::Pads, -1,
       test::Timbre::Saw, test::Voicing::Power},
      {"power chords on squares over their roots' bass", test::Genre::Trance, 138.0, loops[4], 6, 458, test::Harmony::Pads,
       -1, test::Timbre::Square, test::Voicing::Power},
      {"dorian vamp of power chords on saws", test::Genre::HipHop, 94.0, loops[8], 7, 508, test::Harmony::Pads, -1,
       test::Timbre::Saw, test::Voicing::Power},
      {"jazz combo's rootless ii-V-I", test::Genre::Jazz, 140.0, harmonic[3], 3, 1700, test::Harmony::Pads, -1,
       test::Timbre::Soft, test::Voicing::Rootless},
      {"cumbia's chords on the off-beats", test::Genre::Cumbia, 100.0, loops[3], 11, 84, test::Harmony::Pads, -1,
       test::Timbre::Saw},
      {"I-IV-I-V on squares whose third meets the bass's fifth partial", test::Genre::HipHop, 94.0, loops[7], 6, 891,
       test::Harmony::Pads, -1, test::Timbre::Square},
      {"rootless ii-V-i over a sine sub the kick's tail hides on the one", test::Genre::HipHop, 94.0, harmonic[4], 7, 801,
       test::Harmony::Pads, -1, test::Timbre::Soft, test::Voicing::Rootless},
      {"minor stabs over a bass of five partials held through the bar", test::Genre::DrumAndBass, 172.0, loops[1], 5, 71,
       test::Harmony::StabsOverBass},
      {"cumbia whose congas ring on a note outside its key", test::Genre::Cumbia, 86.0, loops[1], 8, 201,
       test::Harmony::Pads, -1, test::Timbre::Square},
      {"power chords over a bass of 16ths struck from the start of its wave", test::Genre::Trance, 138.0, loops[0], 5,
       5030, test::Harmony::Pads, -1, test::Timbre::Saw, test::Voicing::Power},
      {"power chords over a bass that comes in after the downbeat", test::Genre::Afro, 118.0, loops[0], 4, 5137,
       test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Power},
      {"power chords over a kick on every beat", test::Genre::Techno, 130.0, loops[0], 0, 5013, test::Harmony::Pads, -1,
       test::Timbre::Saw, test::Voicing::Power},
      {"power chords after an intro without bass", test::Genre::House, 124.0, loops[0], 9, 5146, test::Harmony::Pads, -1,
       test::Timbre::Square, test::Voicing::Power, 440.0, 8},
      {"power chords after an intro without bass, their bass off the kicks", test::Genre::Afro, 112.0, loops[0], 4, 5077,
       test::Harmony::Pads, -1, test::Timbre::Saw, test::Voicing::Power, 440.0, 8},
      {"minor ninths on squares, whose twelfths sound the chords a fifth up", test::Genre::Trance, 138.0, loops[0], 6,
       3062, test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Ninths},
      {"rootless voicings on squares", test::Genre::Techno, 130.0, loops[0], 2, 3030, test::Harmony::Pads, -1,
       test::Timbre::Square, test::Voicing::Rootless},
      {"a minor bass line whose fifth partials sound a major third over its notes", test::Genre::DrumAndBass, 172.0,
       loops[1], 2, 3269, test::Harmony::BassOnly, -1, test::Timbre::Saw},
      {"rootless voicings on squares over a sub on the kick's own pitch", test::Genre::House, 124.0, loops[0], 8, 7018,
       test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Rootless},
      {"rootless voicings over a square bass, the kick's body on every one", test::Genre::House, 124.0, loops[0], 1, 7004,
       test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Rootless},
      {"power chords, the kick's body on every one", test::Genre::Techno, 130.0, loops[0], 7, 7039, test::Harmony::Pads,
       -1, test::Timbre::Saw, test::Voicing::Power},
      {"ninth chords over a square bass below the bass's octave, the kick's body on every one", test::Genre::Rock, 110.0,
       loops[1], 8, 7378, test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Ninths},
      {"power chords over a bass of 8ths struck from the start of its wave", test::Genre::Rock, 110.0, loops[1], 4, 5369,
       test::Harmony::Pads, -1, test::Timbre::Saw, test::Voicing::Power},
      {"power chords on squares over a bass struck again within the beat", test::Genre::HipHop, 94.0, loops[1], 8, 5306,
       test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Power},
      {"power chords over a bass struck on every 16th, its fundamental lines either side of the root", test::Genre::Techno,
       130.0, loops[1], 5, 5227, test::Harmony::Pads, -1, test::Timbre::Saw, test::Voicing::Power},
      {"rootless voicings on squares over a square bass struck on every 16th", test::Genre::Trance, 138.0, loops[1], 1,
       5244, test::Harmony::Pads, -1, test::Timbre::Square, test::Voicing::Rootless},
      {"a minor bass line alone, its thirds off the downbeat and the middle", test::Genre::House, 124.0, loops[1], 0, 5193,
       test::Harmony::BassOnly, -1, test::Timbre::Saw},
  };
  for (const Case& c : cases) {
    test::GenreRecipe r;
    r.genre = c.genre;
    r.bpm = c.bpm;
    r.tonic = c.tonic;
    r.major = c.progression.major;
    r.progression = c.progression.chords;
    r.bars_per_chord = c.progression.bars_per_chord;
    r.harmony = c.harmony;
    r.timbre = c.timbre;
    r.voicing = c.voicing;
    r.reference_hz = c.reference_hz;
    r.intro_bars = c.intro_bars;
    r.variant = c.variant;
    r.second_tonic = c.second_tonic;
    r.change_bar = 18;
    r.seconds = c.second_tonic >= 0 ? 30 * test::bar_seconds(r) : 60.0;
    r.breakdown_bars = c.second_tonic >= 0 ? 4 : 0;
    r.humanize_ms = c.genre == test::Genre::BoomBap ? 4.0 : 0.0;
    r.seed = c.seed;
    const KeyTableRow& truth = key_for_tonic(r.tonic, r.major);
    SCOPED_TRACE(testing::Message() << c.name << " under " << test::genre_name(c.genre) << " in " << truth.musical_key);
    const Ref<DecodedAudio> track = test::synth_genre_track(r);
    const BeatAnalysis beats = detect_beatgrid(*track);
    EXPECT_STREQ(key_table_row(estimate_key_index(*track, BarClock{beats.first_beat_frame, beats.bpm})).musical_key,
                 truth.musical_key);
  }
}

// A bass line alone that moves between its root and the minor seventh below it sounds, with its
// partials filling in the fifth and a trace of the major third, every note of the dominant
// seventh on its root: a minor key's techno riff read as that chord made its tonic major.
TEST(KeyDetector, AMinorBassRiffIsNoDominantSeventh) {
  const test::LabelledProgression loop = test::labelled_progressions()[6];  // i-iv-i-v
  test::GenreRecipe r;
  r.genre = test::Genre::Techno;
  r.bpm = 130.0;
  r.seconds = 90.0;
  r.breakdown_bars = 8;
  r.tonic = 0;
  r.major = false;
  r.progression = loop.chords;
  r.bars_per_chord = loop.bars_per_chord;
  r.harmony = test::Harmony::BassOnly;
  r.seed = 9052;
  const Ref<DecodedAudio> track = test::synth_genre_track(r);
  const BeatAnalysis beats = detect_beatgrid(*track);
  EXPECT_STREQ(key_table_row(estimate_key_index(*track, BarClock{beats.first_beat_frame, beats.bpm})).musical_key, "Cm");
}

// A bright tone's fifth harmonic sounds a major third two octaves up: over a minor chord on saws
// it is no note of the chord and counts little, while a major chord's own third, whose fourth
// harmonic lands on the root's fifth, keeps its weight. Chords held on saws (24 partials) and on
// soft tones (3), the third's weight against the root's.
TEST(Chroma, AFifthHarmonicIsNoThirdButAChordsOwnThirdCounts) {
  struct Case {
    const char* name;
    int root;  // MIDI note
    bool major;
    int partials;
  };
  const Case cases[] = {
      {"Bb major on saws", 58, true, 24}, {"D major on saws", 50, true, 24},  {"Bb major soft", 58, true, 3},
      {"G minor on saws", 55, false, 24}, {"E minor on saws", 52, false, 24}, {"G minor soft", 55, false, 3},
  };
  constexpr uint32_t kRate = 44100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> mix(kRate * 2, 0.0f);
    for (const int step : {0, c.major ? 4 : 3, 7}) {
      const double hz = 440.0 * std::pow(2.0, (c.root + step - 69) / 12.0);
      const std::vector<float> note = test::held_tone(mix.size(), kRate, hz, c.partials, 0.25f, 0.05);
      for (size_t i = 0; i < mix.size(); ++i) mix[i] += note[i];
    }
    const Ref<DecodedAudio> audio = test::stereo_of(std::move(mix), kRate);
    ChromaReader reader(kRate);
    const PitchClasses all = reader.read(*audio, kRate / 2).all;
    const auto weight = [&](int step) { return all[static_cast<size_t>((c.root + step) % 12)]; };
    ASSERT_GT(weight(0), 0.0);
    // The chord's own third counts about as much as its root; the other third hardly at all.
    EXPECT_GT(weight(c.major ? 4 : 3) / weight(0), 0.95);
    EXPECT_LT(weight(c.major ? 3 : 4) / weight(0), 0.25);
  }
}

// The bass read alone, from the audio low-passed and thinned, finds the notes the full reading
// finds in its lowest octave, at both common rates, from the track's first frame to a stretch
// running past its end, over drums whose hats and snares would fold onto the bass if the
// low-pass let them through.
TEST(Chroma, TheBassReadAloneMatchesTheFullReadingsLowestOctave) {
  for (const uint32_t rate : {44100u, 48000u}) {
    for (const test::Genre genre : {test::Genre::Techno, test::Genre::HipHop, test::Genre::Schaffel}) {
      test::GenreRecipe r;
      r.genre = genre;
      r.sample_rate = rate;
      r.seconds = 12.0;
      r.voicing = test::Voicing::Rootless;
      const Ref<DecodedAudio> audio = test::synth_genre_track(r);
      ChromaReader reader(rate);
      for (const uint64_t start : {uint64_t{0}, uint64_t{rate} * 3 + 777, uint64_t{rate} * 7 + 12345, audio->frames - rate / 10}) {
        SCOPED_TRACE(testing::Message() << test::genre_name(genre) << " at " << rate << " Hz from frame " << start);
        const PitchClasses full = reader.read(*audio, start).bass;
        const PitchClasses alone = reader.read_bass(*audio, start);
        const double loudest = *std::max_element(full.begin(), full.end());
        for (size_t i = 0; i < full.size(); ++i) EXPECT_NEAR(alone[i], full[i], 0.05 * loudest + 1e-9) << "pitch class " << i;
      }
    }
  }
}

// The bass's octave reads the same whether or not the octave below is asked for too: a tone
// just under C2, whose peak at the transform's first bin rounds down to B1, belongs to the octave
// below and stays out of the bass's either way.
TEST(Chroma, TheBassOctaveReadsTheSameWithoutTheSubOctave) {
  constexpr uint32_t kRate = 44100;
  ChromaReader reader(kRate);
  for (double hz = 61.0; hz < 67.0; hz += 0.05) {
    SCOPED_TRACE(testing::Message() << hz << " Hz");
    const Ref<DecodedAudio> audio = test::stereo_of(test::held_tone(kRate, kRate, hz, 1, 0.5f, 0.0), kRate);
    PitchClasses sub{};
    const PitchClasses with_sub = reader.read_bass(*audio, kRate / 4, &sub);
    const PitchClasses alone = reader.read_bass(*audio, kRate / 4);
    EXPECT_EQ(alone, with_sub);
  }
}

// A kick struck in the middle of a reading sweeps down through the bass's octaves and leaves a
// broad hump there, whose top fell on one note in every bar whatever the key (a house kick's on
// D sharp, the major third over a B minor tonic). The hump names no note of the harmony; a bass
// note held under the kick still sounds in the bass.
TEST(Chroma, AKicksSweepNamesNoNoteButTheBassUnderItSounds) {
  constexpr uint32_t kRate = 44100;
  constexpr size_t kB = 11;
  ChromaReader reader(kRate);
  const uint64_t start = kRate / 2 - reader.span_frames() / 2;
  const auto read = [&](bool kick, bool bass) {
    std::vector<float> mix(kRate, 0.0f);
    const auto hold = [&](int note, int partials, float level) {
      const std::vector<float> tone = test::held_tone(mix.size(), kRate, 440.0 * std::pow(2.0, (note - 69) / 12.0), partials, level, 0.05);
      for (size_t i = 0; i < mix.size(); ++i) mix[i] += tone[i];
    };
    for (const int note : {59, 62, 66}) hold(note, 7, 0.15f);  // B minor on saws
    if (bass) hold(35, 5, 0.3f);                                // B1
    if (kick) {
      // 110 Hz falling to 50 Hz, as a house kick does, struck at the reading's centre.
      for (size_t i = 0; i < kRate * 3 / 10; ++i) {
        const double s = static_cast<double>(i) / kRate;
        const double phase = 2.0 * std::numbers::pi * (50.0 * s + 60.0 * (1.0 - std::exp(-30.0 * s)) / 30.0);
        mix[kRate / 2 + i] += static_cast<float>(0.8 * std::sin(phase) * std::exp(-9.0 * s));
      }
    }
    return reader.read(*test::stereo_of(std::move(mix), kRate), start);
  };
  const ChromaReading chord = read(false, false);
  const ChromaReading struck = read(true, false);
  ASSERT_GT(chord.all[kB], 0.0);
  for (size_t pc = 0; pc < 12; ++pc) {
    if (pc == kB || pc == 2 || pc == 6) continue;
    EXPECT_LT(struck.all[pc] - chord.all[pc], 0.1 * chord.all[kB]) << "pitch class " << pc;
  }
  const ChromaReading over_a_bass = read(true, true);
  EXPECT_EQ(static_cast<size_t>(std::max_element(over_a_bass.bass.begin(), over_a_bass.bass.end()) - over_a_bass.bass.begin()), kB);
}

// A lone C's 7th harmonic lies 31 cents below B flat, just past the chroma's reach; read against
// a tuning 8 cents flat of the note's (a tuning read a little off, a synth's drift), it comes
// within it, and still counts for no B flat, where a B flat played over the C counts as a note.
TEST(Chroma, ASeventhHarmonicIsNoSeventhButAPlayedSeventhCounts) {
  constexpr uint32_t kRate = 44100;
  constexpr size_t kBFlat = 10;
  const auto saws = [&](std::vector<int> notes) {
    std::vector<float> mix(kRate, 0.0f);
    for (const int note : notes) {
      const std::vector<float> tone = test::held_tone(mix.size(), kRate, 440.0 * std::pow(2.0, (note - 69) / 12.0), 12, 0.2f, 0.05);
      for (size_t i = 0; i < mix.size(); ++i) mix[i] += tone[i];
    }
    ChromaReader reader(kRate);
    reader.set_reference_hz(440.0 * std::pow(2.0, -8.0 / 1200.0));
    return reader.read(*test::stereo_of(std::move(mix), kRate), kRate / 4).all;
  };
  const PitchClasses lone = saws({60});
  ASSERT_GT(lone[0], 0.0);
  EXPECT_EQ(lone[kBFlat], 0.0);
  const PitchClasses chord = saws({60, 64, 67, 70});
  EXPECT_GT(chord[kBFlat], 0.5 * chord[0]);
}

// Audio shorter than the 512-frame window is read whole, never past its end.
TEST(KeyDetector, AudioShorterThanOneWindowIsReadWhole) {
  for (const uint64_t frames : {uint64_t{1}, uint64_t{100}, uint64_t{511}}) {
    SCOPED_TRACE(frames);
    const auto sine = test::make_sine(frames, 44100, 440.0, 0.5);
    const KeyAnalysis key = detect_key(*sine);
    if (key.key_index == kNoKey) {
      EXPECT_EQ(key.camelot_key, "");
    } else {
      EXPECT_GE(key.key_index, 0);
      EXPECT_LE(key.key_index, 23);
      EXPECT_EQ(key.camelot_key, key_table_row(key.key_index).camelot_key);
    }
  }
}

// A NaN or an infinity in a decoded file would poison the loudness filters for the rest of the
// track: such a sample counts as silence, wherever it falls.
TEST(Loudness, ASampleThatIsNotFiniteCountsAsSilence) {
  test::GenreRecipe r;
  r.seconds = 20.0;
  const Ref<DecodedAudio> spoiled = test::synth_genre_track(r);
  const Ref<DecodedAudio> silenced = test::synth_genre_track(r);
  for (const uint64_t at : {uint64_t{0}, uint64_t{441000}, spoiled->frames - 1}) {
    spoiled->left[at] = std::numeric_limits<float>::quiet_NaN();
    spoiled->right[at] = std::numeric_limits<float>::infinity();
    silenced->left[at] = silenced->right[at] = 0.0f;
  }
  EXPECT_EQ(measure_loudness(*spoiled).lufs_integrated, measure_loudness(*silenced).lufs_integrated);
  EXPECT_TRUE(std::isfinite(measure_loudness(*spoiled).lufs_integrated));
}

TEST(Loudness, AutogainAndEnergyFollowTheLevel) {
  struct Case {
    float lufs;
    float autogain_db;
    int32_t energy;
  };
  const Case cases[] = {
      {-14.0f, 0.0f, 6},    // 5.71 rounds to 6
      {-22.0f, 8.0f, 1},    // 0, raised to 1
      {-28.0f, 12.0f, 1},   // +14 limited to +12
      {0.0f, -12.0f, 10},   // 15.7 limited to 10
      {-20.25f, 6.25f, 1},  // 1.25 rounds to 1
      {-18.5f, 4.5f, 3},    // exactly 2.5: halves round away from zero
      {-15.0f, 1.0f, 5},    // 5.0
      {-120.691f, 12.0f, 1},
      {-std::numeric_limits<float>::infinity(), 12.0f, 1},
      {std::numeric_limits<float>::infinity(), -12.0f, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lufs);
    EXPECT_NEAR(autogain_for(c.lufs), c.autogain_db, 1e-5f);
    EXPECT_EQ(energy_for(c.lufs), c.energy);
  }
  EXPECT_EQ(autogain_for(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(energy_for(std::numeric_limits<float>::quiet_NaN()), 1);
}

TEST(CamelotKey, ParsesCodesAndRefusesEverythingElse) {
  struct Case {
    const char* text;
    std::optional<CamelotKey> expected;
  };
  const Case cases[] = {
      {" 8a ", CamelotKey{8, 'A'}},
      {"08A", CamelotKey{8, 'A'}},
      {"+8B", CamelotKey{8, 'B'}},
      {"12B", CamelotKey{12, 'B'}},
      {"1a", CamelotKey{1, 'A'}},
      {"\t\n11b\r", CamelotKey{11, 'B'}},
      {"\xC2\xA0" "3A\xE3\x80\x80", CamelotKey{3, 'A'}},  // no-break and ideographic spaces
      {"0000000000007A", CamelotKey{7, 'A'}},
      {"13A", std::nullopt},
      {"0A", std::nullopt},
      {"-8A", std::nullopt},
      {"--8A", std::nullopt},
      {"+-8A", std::nullopt},
      {"8C", std::nullopt},
      {"8", std::nullopt},
      {"A", std::nullopt},
      {"8 A", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+A", std::nullopt},
      {"99999999999A", std::nullopt},
      {"8AB", std::nullopt},
      {"\xEF\xBC\x98" "A", std::nullopt},  // a full-width digit is not a decimal digit here
  };
  for (const Case& c : cases) EXPECT_EQ(parse_camelot_key(c.text), c.expected) << '"' << c.text << '"';
}

TEST(CamelotKey, KeyTableIsConsistent) {
  for (int32_t i = 0; i < 24; ++i) {
    const KeyTableRow& row = key_table_row(i);
    EXPECT_EQ(row.key_index, i);
    const std::optional<CamelotKey> code = parse_camelot_key(row.camelot_key);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->number - 1 + (code->letter == 'B' ? 12 : 0), i);
    EXPECT_EQ(key_for_tonic(row.tonic, i >= 12).key_index, i);
  }
}

}  // namespace
}  // namespace qv
