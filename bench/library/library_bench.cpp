// Opening a large library and reading a page of tracks: a 100 000-track database with four
// cues per track is generated once into a temporary folder when the program starts. Also the
// last step of a clean exit with a 10 000-track library whose rows all wait in the log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/records/track_record.h"
#include "library/sqlite_statement.h"
#include "library/track_library.h"
#include "library/track_lookup.h"
#include "library/track_search.h"
#include "tests/support/temp_dir.h"

namespace qv {
namespace {

constexpr int64_t kTracks = 100000;
constexpr int32_t kCuesPerTrack = 4;

struct LargeLibrary {
  test::TempDir dir;
  bool ready = false;
};

void fill(TrackLibrary& library, int64_t tracks = kTracks) {
  TrackLibrary::Connection conn = library.lock();
  sqlite3* db = conn.db();
  (void)execute(db, "BEGIN");
  // Rows as the full import leaves them: a grid and a length measured, so their tempo and key
  // are a search's to select by.
  auto track = Statement::prepare(
      db, "INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, title, artist, album, genre, "
          "bpm, camelot_key, musical_key, key_index, energy_level, grid_anchors_json, phrases_json, "
          "waveform_cache_path, date_added_unix, duration_sec, sample_rate) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
          "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, 44100)");
  auto cue = Statement::prepare(
      db, "INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame, end_frame, label, "
          "color_hex) VALUES (?1, ?2, 'hotcue', ?3, 0, ?4, '#00E5FF')");
  const char* labels[kCuesPerTrack] = {"Intro", "Vocal In", "Main Drop", "Mix Out"};
  for (int64_t i = 1; i <= tracks; ++i) {
    const std::string n = std::to_string(i);
    sqlite3_reset(track->get());
    (void)track->bind_all("/music/library/artist " + std::to_string(i % 500) + "/track " + n + ".mp3",
                          std::string(64, 'a'), int64_t{8'000'000}, "Track " + n,
                          "Artist " + std::to_string(i % 500), "Album " + std::to_string(i % 2000), "House",
                          120.0 + static_cast<double>(i % 80) * 0.5, std::to_string(1 + i % 12) + "A", "Am",
                          static_cast<int64_t>(i % 24), static_cast<int64_t>(1 + i % 10),
                          std::string(R"([{"sample_frame":0,"beat_index":0,"bpm":124.0}])"),
                          std::string(R"([{"label":"Intro","start_beat":0,"end_beat":32,"color_hex":"#00E5FF"}])"),
                          "/data/cache/waveforms/" + n + ".qvwf", int64_t{1700000000},
                          180.0 + static_cast<double>(i % 240));
    (void)track->run();
    for (int32_t slot = 0; slot < kCuesPerTrack; ++slot) {
      sqlite3_reset(cue->get());
      (void)cue->bind_all(i, slot, int64_t{44100} * (slot + 1) * 16, labels[slot]);
      (void)cue->run();
    }
  }
  (void)execute(db, "COMMIT");
}

LargeLibrary& large_library() {
  static LargeLibrary large;
  if (!large.ready) {
    auto library = open_track_library(large.dir.path(), large.dir.path(), large.dir.path());
    if (library) fill(**library);
    large.ready = true;
  }
  return large;
}

void BM_OpenLibrary100k(benchmark::State& state) {
  LargeLibrary& large = large_library();
  for (auto _ : state) {
    auto library = open_track_library(large.dir.path(), large.dir.path(), large.dir.path());
    if (!library) {
      state.SkipWithError(library.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(library->get());
  }
}
BENCHMARK(BM_OpenLibrary100k)->Unit(benchmark::kMillisecond);

void BM_GetTracksByIds(benchmark::State& state) {
  LargeLibrary& large = large_library();
  auto library = open_track_library(large.dir.path(), large.dir.path(), large.dir.path());
  if (!library) {
    state.SkipWithError(library.error().c_str());
    return;
  }
  // 1000 ids spread over the whole table, as a search page would name them.
  std::vector<int64_t> ids;
  for (int64_t i = 0; i < 1000; ++i) ids.push_back(1 + (i * 7919) % kTracks);
  size_t answer_bytes = 0;
  for (auto _ : state) {
    auto found = library_get_tracks_by_ids(**library, ids, kAnswerBudgetBytes);
    if (!found || found->order.size() != ids.size()) {
      state.SkipWithError("lookup failed");
      break;
    }
    auto answer = write_track_list_answer(found->tracks, found->order, kAnswerBudgetBytes);
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    answer_bytes = answer->size();
    benchmark::DoNotOptimize(answer->data());
  }
  state.counters["answer_kib"] = static_cast<double>(answer_bytes) / 1024.0;
}
BENCHMARK(BM_GetTracksByIds)->Unit(benchmark::kMillisecond);

// One search as the command answers it: the rows with their cues through the JSON writer.
// Reports the 50th and 99th percentile of the iterations' times.
void run_search(benchmark::State& state, const TrackSearchFilter& filter) {
  LargeLibrary& large = large_library();
  auto library = open_track_library(large.dir.path(), large.dir.path(), large.dir.path());
  if (!library) {
    state.SkipWithError(library.error().c_str());
    return;
  }
  std::vector<double> ms;
  std::vector<double> json_ms;
  size_t rows = 0;
  size_t answer_bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto tracks = library_search_tracks(**library, filter);
    if (!tracks) {
      state.SkipWithError(tracks.error().c_str());
      break;
    }
    const auto searched = std::chrono::steady_clock::now();
    const std::string answer = serialize_track_list(*tracks);
    benchmark::DoNotOptimize(answer.data());
    rows = tracks->size();
    answer_bytes = answer.size();
    const auto written = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(written - start).count());
    json_ms.push_back(std::chrono::duration<double, std::milli>(written - searched).count());
  }
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  std::sort(json_ms.begin(), json_ms.end());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  state.counters["json_p50_ms"] = json_ms[json_ms.size() / 2];
  state.counters["answer_kib"] = static_cast<double>(answer_bytes) / 1024.0;
}

TrackSearchFilter search_filter(std::string query, uint64_t limit) {
  TrackSearchFilter filter;
  filter.query = std::move(query);
  filter.limit = limit;
  return filter;
}

// Every title holds the word, so the text match is the whole table.
void BM_SearchTracks100k_OneWord(benchmark::State& state) { run_search(state, search_filter("track", 2000)); }
BENCHMARK(BM_SearchTracks100k_OneWord)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_SearchTracks100k_Empty(benchmark::State& state) { run_search(state, search_filter("", 5000)); }
BENCHMARK(BM_SearchTracks100k_Empty)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_SearchTracks100k_Harmonic(benchmark::State& state) {
  TrackSearchFilter filter = search_filter("", 2000);
  filter.master_camelot = "8A";
  filter.harmonic_only = true;
  run_search(state, filter);
}
BENCHMARK(BM_SearchTracks100k_Harmonic)->Unit(benchmark::kMillisecond)->Iterations(100);

// The worst case for a clean exit: automatic checkpoints off, so the whole library sits in the
// write-ahead log (as a big import leaves it) until the exit folds it into the file.
void BM_CloseForExit10k(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    test::TempDir dir;
    auto library = open_track_library(dir.path(), dir.path(), dir.path());
    if (!library) {
      state.SkipWithError(library.error().c_str());
      break;
    }
    {
      TrackLibrary::Connection conn = (*library)->lock();
      (void)execute(conn.db(), "PRAGMA wal_autocheckpoint = 0");
    }
    fill(**library, 10000);
    state.counters["wal_mib"] =
        static_cast<double>(std::filesystem::file_size(dir.path() / (std::string(library_database_file_name) + "-wal"))) /
        (1 << 20);
    state.ResumeTiming();
    const Status closed = (*library)->close_for_exit();
    state.PauseTiming();
    if (!closed || std::filesystem::exists(dir.path() / (std::string(library_database_file_name) + "-wal"))) {
      state.SkipWithError("the log is still there");
      break;
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CloseForExit10k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qv
