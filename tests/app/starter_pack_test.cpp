// The starter pack seeded into a real library: rows, crates, cues, progress texts and files.
// One seeding serves the content tests (it synthesises and analyses two minutes of audio).
#include "app/starter_pack.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "analysis/audio_decoder.h"
#include "common/sha256.h"
#include "library/cache_paths.h"
#include "library/library_folders.h"
#include "library/track_library.h"
#include "platform/asio_event_loop.h"
#include "platform/async_runtime.h"
#include "platform/headless_window_host.h"
#include "temp_dir.h"

namespace qv {
namespace {

struct Seeded {
  test::TempDir dir;
  std::shared_ptr<TrackLibrary> library;
  std::mutex mutex;
  std::vector<std::string> progress;  // every init-progress payload
  Status result;
  std::filesystem::path stems_folder() const { return dir.path() / "cache" / "stems"; }
};

// Opens a library in a fresh data folder, lets `prepare` lay out files, then seeds it.
std::unique_ptr<Seeded> seed(const std::function<void(const LibraryFolders&)>& prepare = {}) {
  auto s = std::make_unique<Seeded>();
  const LibraryFolders folders = library_folders(s->dir.path());
  EXPECT_TRUE(create_library_folders(folders).ok());
  std::filesystem::create_directories(s->stems_folder());
  if (prepare) prepare(folders);
  auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
  EXPECT_TRUE(opened.ok());
  s->library = std::move(opened).value();

  AsioEventLoop loop;
  HeadlessWindowHost windows;
  AsyncRuntime runtime(1, 1);
  Seeded* raw = s.get();
  AppHandle app(AppServices{&loop, &windows, &runtime, [raw](std::string_view name, std::string payload) {
                              std::lock_guard lock(raw->mutex);
                              if (name == "quorvane://init-progress") raw->progress.push_back(std::move(payload));
                            }});
  app.manage(std::make_shared<AppState>(starting_init_progress()));
  s->result = seed_starter_pack(app, *s->library, s->stems_folder());
  return s;
}

Seeded& seeded() {
  static std::unique_ptr<Seeded> s = seed();
  return *s;
}

// Rows of a query, each row's columns joined by "|".
std::vector<std::string> rows(TrackLibrary& library, const std::string& sql) {
  auto conn = library.lock();
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(conn.db(), sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
  std::vector<std::string> out;
  while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c > 0) row += "|";
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
      row += t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(stmt, c))) : "NULL";
    }
    out.push_back(row);
  }
  sqlite3_finalize(stmt);
  return out;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(StarterPack, FourRowsWithTheTablesValues) {
  Seeded& s = seeded();
  ASSERT_TRUE(s.result.ok()) << s.result.error();
  EXPECT_EQ(rows(*s.library,
                 "SELECT id, title, artist, genre, album, comment, rating, bitrate_kbps, channels, sample_rate, "
                 "energy_level, bpm, camelot_key, musical_key, key_index, first_beat_frame, grid_anchors_json, "
                 "duration_sec, file_size_bytes FROM tracks ORDER BY id"),
            (std::vector<std::string>{
                "1|Cybernetic Horizon|Quorvane Collective|Progressive House|Quorvane Factory Pack|Stems Ready "
                "\xE2\x80\xA2 LRC Lyrics|5|1411|2|44100|8|128.0|8A|Am|0|0|"
                R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}])"
                "|30.0|5292044",
                "2|Neon Midnight Groove|Vesk & The Machines|Tech House|Quorvane Factory Pack|Stems Ready "
                "\xE2\x80\xA2 LRC Lyrics|5|1411|2|44100|7|126.0|8A|Am|0|0|"
                R"([{"sample_frame":0,"beat_index":0,"bpm":126.0}])"
                "|30.0|5292044",
                "3|Subterranean Bassline|Veroze Radevu|Melodic Techno|Quorvane Factory Pack|Stems Ready "
                "\xE2\x80\xA2 LRC Lyrics|5|1411|2|44100|6|128.0|9A|Em|2|0|"
                R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}])"
                "|30.0|5292044",
                "4|Concrete Turntable Flip|DJ Dovar & RedUri|Hip-Hop / Open Format|Quorvane Factory Pack|Stems Ready "
                "\xE2\x80\xA2 LRC Lyrics|5|1411|2|44100|8|96.0|5A|Cm|6|0|"
                R"([{"sample_frame":0,"beat_index":0,"bpm":96.0}])"
                "|30.0|5292044",
            }));
  // One time of adding for the whole pack; paths into the data folder's own folders.
  EXPECT_EQ(rows(*s.library, "SELECT COUNT(DISTINCT date_added_unix) FROM tracks"), std::vector<std::string>{"1"});
  const std::string demo = s.library->demo_tracks_dir().string();
  const std::string hash = rows(*s.library, "SELECT file_hash_sha256 FROM tracks WHERE id = 1").at(0);
  ASSERT_EQ(hash.size(), 64u);
  EXPECT_EQ(rows(*s.library,
                 "SELECT file_path, lyrics_lrc_path, stem_cache_path, waveform_cache_path FROM tracks WHERE id = 1"),
            std::vector<std::string>{demo + "/cybernetic_horizon.wav|" + demo + "/cybernetic_horizon.lrc|" +
                                     (s.stems_folder() / (hash + ".qvstem")).string() + "|" +
                                     (s.library->waveform_dir() / (hash.substr(0, 24) + ".qvwf")).string()});
  EXPECT_TRUE(std::filesystem::is_regular_file(s.library->waveform_dir() / (hash.substr(0, 24) + ".qvwf")));
  // Each track's own five stems, ready without a separation.
  for (const std::string& path : rows(*s.library, "SELECT stem_cache_path FROM tracks")) {
    EXPECT_EQ(std::filesystem::file_size(path), 17u + 20u * 1'323'000u) << path;
  }
}

// Every seeded table row (the time of adding left out) and every file the pack wrote, with the
// data folder's path taken out, as one text.
std::string seeded_content(Seeded& s) {
  // A track's digest is that of its path, so it too names the data folder: each becomes its id.
  std::vector<std::pair<std::string, std::string>> replace{{s.dir.path().string(), "<data>"}};
  for (const std::string& row : rows(*s.library, "SELECT id, file_hash_sha256 FROM tracks")) {
    const std::string id = row.substr(0, row.find('|'));
    const std::string hash = row.substr(row.find('|') + 1);
    replace.emplace_back(hash, "<hash-" + id + ">");
    replace.emplace_back(hash.substr(0, 24), "<hash24-" + id + ">");
  }
  auto normalise = [&replace](std::string text) {
    for (const auto& [from, to] : replace) {
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from)) text.replace(at, from.size(), to);
    }
    return text;
  };
  std::string text;
  for (const char* sql : {"SELECT id, file_path, file_hash_sha256, file_size_bytes, title, artist, album, genre, comment, "
                          "duration_sec, sample_rate, channels, bitrate_kbps, bpm, camelot_key, musical_key, key_index, "
                          "energy_level, lufs_integrated, autogain_db, first_beat_frame, grid_anchors_json, phrases_json, "
                          "waveform_cache_path, stem_cache_path, lyrics_lrc_path, rating, last_played_unix "
                          "FROM tracks ORDER BY id",
                          "SELECT * FROM crates ORDER BY id", "SELECT * FROM crate_tracks ORDER BY crate_id, track_id",
                          "SELECT * FROM cues_and_loops ORDER BY id"}) {
    for (const std::string& row : rows(*s.library, sql)) text += normalise(row) + "\n";
  }
  std::vector<std::string> files;  // the database itself is left out: its pages hold the times
  for (const auto& entry : std::filesystem::recursive_directory_iterator(s.dir.path())) {
    if (entry.is_regular_file() && entry.path().parent_path() != s.library->data_dir()) {
      files.push_back(normalise(entry.path().string()) + " " + sha256_hex(file_text(entry.path())).value() + "\n");
    }
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) text += file;
  return text;
}

TEST(StarterPack, SeedsTheSameRowsAndFilesByteForByte) {
  // Pinned from a sequential seeding: the scheduling of the work may change, its result may not.
  Seeded& s = seeded();
  ASSERT_TRUE(s.result.ok()) << s.result.error();
  const std::string content = seeded_content(s);
  EXPECT_EQ(sha256_hex(content).value(), "26557eefe33d0443c421764db2b1eaf7c6224fd40847d76004794645f3ec667e") << content;
}

TEST(StarterPack, EnergyFollowsTheRowNotTheAnalysis) {
  // 8 − (i mod 3): the fourth row wraps back to 8.
  Seeded& s = seeded();
  EXPECT_EQ(rows(*s.library, "SELECT energy_level FROM tracks ORDER BY id"),
            (std::vector<std::string>{"8", "7", "6", "8"}));
}

TEST(StarterPack, ThreeDemoCratesAndOnlyTheFirstHoldsTheTracks) {
  Seeded& s = seeded();
  EXPECT_EQ(rows(*s.library, "SELECT id, name, color_hex, is_smart_crate, smart_rules_json FROM crates ORDER BY id"),
            (std::vector<std::string>{
                "1|Quorvane Demo Set|#00E5FF|0|{}",
                R"(2|Peak Hour 126-130 BPM|#FF2A85|1|{"bpm_min":126,"bpm_max":130})",
                R"(3|Harmonic 8A (A Minor)|#10B981|1|{"camelot":"8A"})",
            }));
  EXPECT_EQ(rows(*s.library, "SELECT crate_id, track_id, sort_order FROM crate_tracks ORDER BY sort_order"),
            (std::vector<std::string>{"1|1|0", "1|2|1", "1|3|2", "1|4|3"}));
}

TEST(StarterPack, FourHotCuesOnBeatsZeroFourSixteenAndFortyEight) {
  Seeded& s = seeded();
  // 128 BPM: 20671.875 frames per beat, so beat 4 falls on a half frame and rounds up;
  // 126 BPM: 21000 whole; 96 BPM: 27562.5, and beat 48 is the track's very end.
  EXPECT_EQ(rows(*s.library, "SELECT start_frame FROM cues_and_loops ORDER BY track_id, slot_index"),
            (std::vector<std::string>{"0", "82688", "330750", "992250", "0", "84000", "336000", "1008000", "0",
                                      "82688", "330750", "992250", "0", "110250", "441000", "1323000"}));
  EXPECT_EQ(rows(*s.library, "SELECT slot_index, cue_type, end_frame, label, color_hex FROM cues_and_loops WHERE track_id = 4 "
                             "ORDER BY slot_index"),
            (std::vector<std::string>{"0|hotcue|0|Intro|#00E5FF", "1|hotcue|0|Vocal In|#22C55E",
                                      "2|hotcue|0|Main Drop|#F59E0B", "3|hotcue|0|Mix Out|#EC4899"}));
}

TEST(StarterPack, ReportsOneStepPerTrack) {
  Seeded& s = seeded();
  std::lock_guard lock(s.mutex);
  const std::string stage = R"(,"stage":"Initializing Track Library","detail":"Preparing starter pack ()";
  EXPECT_EQ(s.progress, (std::vector<std::string>{
                            R"({"percent":25)" + stage + R"(1/4): Cybernetic Horizon...","ready":false,"error":null})",
                            R"({"percent":31)" + stage + R"(2/4): Neon Midnight Groove...","ready":false,"error":null})",
                            R"({"percent":37)" + stage + R"(3/4): Subterranean Bassline...","ready":false,"error":null})",
                            R"({"percent":43)" + stage + R"(4/4): Concrete Turntable Flip...","ready":false,"error":null})",
                        }));
}

TEST(StarterPack, LyricsAndAudioFilesDecodeBackToTheSynthesis) {
  Seeded& s = seeded();
  const std::filesystem::path demo = s.library->demo_tracks_dir();
  EXPECT_EQ(file_text(demo / "cybernetic_horizon.lrc").substr(0, 37), "[00:00.00]Quorvane live system ready\n");
  EXPECT_EQ(file_text(demo / "concrete_turntable_flip.lrc"),
            "[00:00.00]Ninety-six BPM on the steel wheels\n[00:05.00]Boom-bap snare crack crisp and raw\n"
            "[00:10.00]Scratch the vocal stem back and forth\n[00:15.00]Concrete turntable flip in effect\n");

  // The WAV holds the mix at 16 bits: each sample within one step of the synthesised one.
  Result<Ref<DecodedAudio>> decoded = decode_audio_file(demo / "concrete_turntable_flip.wav");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const StarterAudio synthesised = synthesize_demo_tracks(starter_pack_table()[3]);
  ASSERT_EQ((*decoded)->frames, synthesised.mix->frames);
  EXPECT_EQ((*decoded)->sample_rate, 44100u);
  float worst = 0.0f;
  for (uint64_t i = 0; i < synthesised.mix->frames; ++i) {
    worst = std::max(worst, std::fabs((*decoded)->left[i] - synthesised.mix->left[i]));
    worst = std::max(worst, std::fabs((*decoded)->right[i] - synthesised.mix->right[i]));
  }
  EXPECT_LT(worst, 2.0f / 32767.0f);
}

TEST(StarterPack, SixteenBitSamplesAreClampedScaledAndTruncated) {
  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->left = {1.5f, 0.5f, 0.0f, 1.0f, std::nanf("")};
  audio->right = {-1.5f, -0.5f, 0.99999f, -1.0f, 0.00002f};
  audio->frames = 5;
  audio->sample_rate = 48000;
  const std::vector<uint8_t> bytes = pcm16_wav_bytes(*audio);
  ASSERT_EQ(bytes.size(), 44u + 20u);
  std::vector<int16_t> samples(10);
  std::memcpy(samples.data(), bytes.data() + 44, 20);
  // 0.5 × 32767 = 16383.5 and 0.99999 × 32767 = 32766.67 truncate toward zero.
  EXPECT_EQ(samples, (std::vector<int16_t>{32767, -32767, 16383, -16383, 0, 32766, 32767, -32767, 0, 0}));
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  EXPECT_EQ(bytes[22], 2);                          // channels
  EXPECT_EQ(bytes[24] | (bytes[25] << 8), 48000 & 0xFFFF);  // rate, low bytes
  EXPECT_EQ(bytes[34], 16);                         // bits
}

TEST(StarterPack, ATrackWhoseAudioFileCannotBeWrittenIsLeftOutAndTheStartGoesOn) {
  // A folder where the first WAV goes: the file cannot be written, as on a full disk.
  const auto s = seed([](const LibraryFolders& folders) {
    std::filesystem::create_directories(folders.demo_tracks_dir / "cybernetic_horizon.wav");
  });
  ASSERT_TRUE(s->result.ok()) << s->result.error();
  EXPECT_EQ(rows(*s->library, "SELECT title, file_size_bytes FROM tracks ORDER BY id"),
            (std::vector<std::string>{"Neon Midnight Groove|5292044", "Subterranean Bassline|5292044",
                                      "Concrete Turntable Flip|5292044"}));
}

// A start after the files went (a full disk that was cleaned up, a folder emptied by hand): the
// starter rows get their audio and lyrics back, byte for byte, and cache paths whose file is
// gone are forgotten, so the track is separated again rather than failing to read its cache.
TEST(StarterPack, AStartMakesMissingStarterFilesAgainAndForgetsMissingCacheFiles) {
  const auto s = seed();
  ASSERT_TRUE(s->result.ok()) << s->result.error();
  const std::filesystem::path demo = s->library->demo_tracks_dir();
  const std::string wav = test::read_text_file(demo / "neon_midnight_groove.wav");
  const std::string lrc = test::read_text_file(demo / "neon_midnight_groove.lrc");
  std::filesystem::remove(demo / "neon_midnight_groove.wav");
  std::filesystem::remove(demo / "neon_midnight_groove.lrc");
  const std::vector<std::string> stems = rows(*s->library, "SELECT stem_cache_path FROM tracks ORDER BY id");
  ASSERT_EQ(stems.size(), 4u);
  std::filesystem::remove(stems[0]);

  ASSERT_TRUE(restore_starter_files(*s->library).ok());
  EXPECT_EQ(test::read_text_file(demo / "neon_midnight_groove.wav"), wav);
  EXPECT_EQ(test::read_text_file(demo / "neon_midnight_groove.lrc"), lrc);
  Result<uint64_t> forgotten = library_forget_missing_cache_files(*s->library);
  ASSERT_TRUE(forgotten.ok()) << forgotten.error();
  EXPECT_EQ(*forgotten, 1u);
  EXPECT_EQ(rows(*s->library, "SELECT stem_cache_path FROM tracks ORDER BY id"),
            (std::vector<std::string>{"", stems[1], stems[2], stems[3]}));
}

}  // namespace
}  // namespace qv
