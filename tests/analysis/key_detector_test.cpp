// Key, loudness, auto-gain and energy on synthetic audio and chord progressions, and the
// Camelot parser.
#include "analysis/key_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "analysis/camelot_key.h"
#include "analysis/loudness.h"
#include "audio_fixtures.h"
#include "music_synth.h"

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

// Silence: every chroma sum is 0, every score 0, so the first candidate (C minor) wins; the
// level is the floor of 1e-6 RMS.
TEST(KeyDetector, SilenceIsCMinorAtTheLoudnessFloor) {
  const KeyAnalysis key = detect_key(*test::make_silence(44100, 44100));
  EXPECT_EQ(key.camelot_key, "5A");
  EXPECT_EQ(key.musical_key, "Cm");
  EXPECT_EQ(key.key_index, 4);
  EXPECT_FLOAT_EQ(key.lufs_integrated, -120.691f);
  EXPECT_EQ(key.autogain_db, 12.0f);
  EXPECT_EQ(key.energy_level, 1);
}

// A full-scale sine has an RMS of 1/√2: 20·log10(0.7071) − 0.691 = −3.701.
TEST(KeyDetector, FullScaleSineMeasuresItsLoudness) {
  const KeyAnalysis key = detect_key(*test::make_sine(10 * 44100, 44100, 1000.0, 1.0));
  EXPECT_NEAR(key.lufs_integrated, -3.701f, 0.0005f);
  EXPECT_NEAR(key.autogain_db, -10.299f, 0.0005f);
  EXPECT_EQ(key.energy_level, 10);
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

// Audio shorter than the 512-frame window is read whole, never past its end.
TEST(KeyDetector, AudioShorterThanOneWindowIsReadWhole) {
  for (const uint64_t frames : {uint64_t{1}, uint64_t{100}, uint64_t{511}}) {
    SCOPED_TRACE(frames);
    const auto sine = test::make_sine(frames, 44100, 440.0, 0.5);
    const KeyAnalysis key = detect_key(*sine);
    EXPECT_GE(key.key_index, 0);
    EXPECT_LE(key.key_index, 23);
    EXPECT_EQ(key.camelot_key, key_table_row(key.key_index).camelot_key);
  }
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
