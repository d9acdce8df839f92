// The whole analysis on edge inputs: zero frames, silence, a full-scale sine; the digest and
// the waveform file it names.
#include "analysis/track_analysis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "analysis/waveform_pyramid.h"
#include "audio_fixtures.h"
#include "temp_dir.h"

namespace qv {
namespace {

TEST(TrackAnalysis, ZeroFramesGiveEveryDefault) {
  test::TempDir dir;
  Result<AnalysisResult> r = analyze_track(*test::make_silence(0, 44100), "/music/empty.wav", dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->duration_sec, 0.0);
  EXPECT_EQ(r->sample_rate, 44100u);
  EXPECT_EQ(r->bpm, 128.0);
  EXPECT_EQ(r->first_beat_frame, 0u);
  EXPECT_EQ(r->grid_anchors_json, R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}])");
  EXPECT_EQ(r->phrases_json, "[]");
  EXPECT_EQ(r->camelot_key, "8A");
  EXPECT_EQ(r->musical_key, "Am");
  EXPECT_EQ(r->key_index, 7);
  EXPECT_EQ(r->lufs_integrated, -14.0f);
  EXPECT_EQ(r->autogain_db, 0.0f);
  EXPECT_EQ(r->energy_level, 5);
  EXPECT_EQ(std::filesystem::file_size(r->waveform_cache_path), 7264u);
}

// Silence has no tempo, grid, phrases or key; its grid text still says that it was measured.
TEST(TrackAnalysis, ThirtySecondsOfSilence) {
  test::TempDir dir;
  Result<AnalysisResult> r = analyze_track(*test::make_silence(30 * 44100, 44100), "/music/silence.wav", dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->duration_sec, 30.0);
  EXPECT_EQ(r->bpm, 0.0);
  EXPECT_EQ(r->first_beat_frame, 0u);
  EXPECT_EQ(r->grid_anchors_json, R"([{"sample_frame":0,"beat_index":0,"bpm":null}])");
  EXPECT_EQ(r->phrases_json, "[]");
  EXPECT_EQ(r->camelot_key, "");
  EXPECT_EQ(r->musical_key, "");
  EXPECT_EQ(r->key_index, -1);
  EXPECT_FLOAT_EQ(r->lufs_integrated, -120.691f);
  EXPECT_EQ(r->autogain_db, 12.0f);
  EXPECT_EQ(r->energy_level, 1);
  // 1323000 frames in bins of 100.
  EXPECT_EQ(std::filesystem::file_size(r->waveform_cache_path), 7264u + 6u * 13230u);
}

// A half-scale 1 kHz sine on both channels: 6 dB below the loudness meters' calibration point
// (a full-scale one reads 0 LUFS on two channels).
TEST(TrackAnalysis, HalfScaleSine) {
  test::TempDir dir;
  Result<AnalysisResult> r = analyze_track(*test::make_sine(5 * 48000, 48000, 1000.0, 0.5), "/music/sine.flac", dir.path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->sample_rate, 48000u);
  EXPECT_EQ(r->duration_sec, 5.0);
  EXPECT_NEAR(r->lufs_integrated, -6.02f, 0.1f);
  EXPECT_NEAR(r->autogain_db, -14.0f - r->lufs_integrated, 1e-5f);
  EXPECT_EQ(r->energy_level, 10);
  // The loudness goes into the waveform file's header.
  const std::vector<uint8_t> bytes = test::read_bytes(r->waveform_cache_path);
  ASSERT_GE(bytes.size(), 64u);
  float header_lufs;
  std::memcpy(&header_lufs, bytes.data() + 24, 4);
  EXPECT_EQ(header_lufs, r->lufs_integrated);
}

// The digest is the SHA-256 of the path text, not of the content; its first 24 digits name
// the waveform file, and a later analysis under the same key replaces that file.
TEST(TrackAnalysis, PathTextNamesTheDigestAndTheWaveformFile) {
  test::TempDir dir;
  const auto waveforms = dir.path() / "cache" / "waveforms";
  const auto quiet = test::make_silence(1000, 44100);
  const auto loud = test::make_sine(2000, 44100, 440.0, 0.9);

  Result<AnalysisResult> a = analyze_track(*quiet, "abc", waveforms);
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(a->file_hash_sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(a->waveform_cache_path, (waveforms / "ba7816bf8f01cfea414140de.qvwf").string());

  Result<AnalysisResult> again = analyze_track(*loud, "abc", waveforms);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->file_hash_sha256, a->file_hash_sha256);
  EXPECT_EQ(test::read_bytes(again->waveform_cache_path), build_waveform_bytes(*loud, again->lufs_integrated));

  Result<AnalysisResult> other = analyze_track(*quiet, "abd", waveforms);
  ASSERT_TRUE(other.ok());
  EXPECT_NE(other->file_hash_sha256, a->file_hash_sha256);
  EXPECT_NE(other->waveform_cache_path, a->waveform_cache_path);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(waveforms), {}), 2);
}

TEST(TrackAnalysis, FailsWhenTheWaveformFolderIsAFile) {
  test::TempDir dir;
  const auto not_a_folder = dir.path() / "waveforms";
  std::ofstream(not_a_folder) << "x";
  Result<AnalysisResult> r = analyze_track(*test::make_silence(100, 44100), "/music/t.wav", not_a_folder);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), std::strerror(ENOTDIR));
}

}  // namespace
}  // namespace qv
