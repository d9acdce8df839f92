// Deck loading and first start. BM_LoadTrack: the load's blocking part for a five-minute FLAC
// (the answer of load_track_to_deck, without the bridge), with the waveform file cached and
// rebuilt, and four loads at once on four decks. BM_AnalysisReachesTheDeck: from an analysis
// landing to the deck playing at the analysed tempo. BM_FirstStart: start-up on an empty data
// folder until "Rezore Online", starter pack included (seconds per start: median and max of 5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "analysis/bench_files.h"
#include "app/app_handle.h"
#include "app/deck_analysis.h"
#include "app/deck_loading.h"
#include "app/startup.h"
#include "audio/deck/deck_telemetry.h"
#include "audio/rezore.h"
#include "audio/telemetry_snapshot.h"
#include "library/track_import.h"
#include "library/library_folders.h"
#include "library/track_library.h"
#include "platform/asio_event_loop.h"
#include "platform/async_runtime.h"
#include "platform/audio_output/scripted_output_service.h"
#include "platform/headless_window_host.h"
#include "stems/stems_manager.h"

namespace qv {
namespace {

int stem_threads_running() {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line.starts_with("qv-stem-deck-")) ++count;
  }
  return count;
}

void wait_for_stem_threads() {
  while (stem_threads_running() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A library with the five-minute FLAC as track 1, an engine on its headless clock and a stems
// manager, all in a fresh data folder.
struct LoadBench {
  std::filesystem::path data = bench::scratch_folder() / "load";
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<AudioRezore> engine;
  std::shared_ptr<StemsManager> stems;
  std::shared_ptr<AppState> state = std::make_shared<AppState>(starting_init_progress());
  bool ok = false;

  LoadBench() {
    const bench::BenchTrack& track = bench::five_minute_track();
    if (!track.ok) return;
    const LibraryFolders folders = library_folders(data);
    if (!create_library_folders(folders)) return;
    auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
    if (!opened) return;
    library = std::move(opened).value();
    engine = audio_rezore_start(std::make_shared<ScriptedOutputService>());
    stems = stems_manager_init(data);
    auto conn = library->lock();
    const std::string sql = "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, date_added_unix) VALUES (1, '" +
                            track.flac.string() + "', '" + std::string(64, 'c') + "', 1, 1700000000)";
    ok = sqlite3_exec(conn.db(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
};

LoadBench& load_bench() {
  static LoadBench b;
  return b;
}

void forget_waveform(LoadBench& b) {
  auto conn = b.library->lock();
  sqlite3_exec(conn.db(), "UPDATE tracks SET waveform_cache_path = '' WHERE id = 1", nullptr, nullptr, nullptr);
}

// range(0): 1 keeps the waveform file, 0 rebuilds it on every load.
void BM_LoadTrack(benchmark::State& state) {
  LoadBench& b = load_bench();
  if (!b.ok) {
    state.SkipWithError("no five-minute FLAC (ffmpeg missing?)");
    return;
  }
  const bool cached = state.range(0) == 1;
  // The first load separates the stems once; later stem threads read the stem cache.
  (void)load_track_to_deck_blocking(LoadJob{b.library, b.engine, b.stems, b.state, 0, 1});
  wait_for_stem_threads();
  for (auto _ : state) {
    if (!cached) {
      state.PauseTiming();
      forget_waveform(b);
      state.ResumeTiming();
    }
    Result<TrackRecord> track = load_track_to_deck_blocking(LoadJob{b.library, b.engine, b.stems, b.state, 0, 1});
    if (!track) state.SkipWithError(track.error().c_str());
    state.PauseTiming();
    wait_for_stem_threads();  // their cache reads are not part of the answer
    state.ResumeTiming();
  }
  state.SetLabel(cached ? "waveform cached" : "waveform rebuilt");
}
BENCHMARK(BM_LoadTrack)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LoadTrackFourDecksAtOnce(benchmark::State& state) {
  LoadBench& b = load_bench();
  if (!b.ok) {
    state.SkipWithError("no five-minute FLAC (ffmpeg missing?)");
    return;
  }
  (void)load_track_to_deck_blocking(LoadJob{b.library, b.engine, b.stems, b.state, 0, 1});
  wait_for_stem_threads();
  for (auto _ : state) {
    std::vector<std::thread> loads;
    for (uint64_t deck = 0; deck < 4; ++deck) {
      loads.emplace_back([&b, deck] { (void)load_track_to_deck_blocking(LoadJob{b.library, b.engine, b.stems, b.state, deck, 1}); });
    }
    for (std::thread& t : loads) t.join();
    state.PauseTiming();
    wait_for_stem_threads();
    state.ResumeTiming();
  }
  state.SetLabel("four decks, waveform cached, time until the last answer");
}
BENCHMARK(BM_LoadTrackFourDecksAtOnce)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// From an analysis landing in the library (a track loaded before it, on placeholders) until the
// render plays the deck at the analysed tempo: the deck's part of "the deck shows its analysed
// tempo within a second". The pages then need one event and one read of the record.
void BM_AnalysisReachesTheDeck(benchmark::State& state) {
  LoadBench& b = load_bench();
  if (!b.ok) {
    state.SkipWithError("no five-minute FLAC (ffmpeg missing?)");
    return;
  }
  (void)b.state->audio_rezore.set(b.engine);
  const double analysed_bpm = bench::kTrackBpm;
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto conn = b.library->lock();
      sqlite3_exec(conn.db(), "UPDATE tracks SET grid_anchors_json='[]', bpm=120.0, autogain_db=0.0, duration_sec=0.0 WHERE id=1",
                   nullptr, nullptr, nullptr);
    }
    (void)load_track_to_deck_blocking(LoadJob{b.library, b.engine, b.stems, b.state, 0, 1});
    wait_for_stem_threads();
    if (Status analysed = library_reanalyze_track(*b.library, 1, bench::five_minute_track().flac); !analysed) {
      state.SkipWithError(analysed.error().c_str());
      return;
    }
    state.ResumeTiming();
    if (!apply_landed_analysis(*b.state, *b.library, 1)) {
      state.SkipWithError("no deck took the analysis");
      return;
    }
    for (;;) {
      const TelemetryBytes t = rezore_read_telemetry(*b.engine);
      float bpm = 0.0f;
      std::memcpy(&bpm, t.data() + kSnapshotHeaderBytes + deck_snapshot::kEffectiveBpm, sizeof bpm);
      if (std::abs(bpm - analysed_bpm) < 0.05) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  state.SetLabel("analysis in the library until the deck plays at its tempo");
}
BENCHMARK(BM_AnalysisReachesTheDeck)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_FirstStart(benchmark::State& state) {
  static int run = 0;  // a fresh data folder for every start, across repetitions
  for (auto _ : state) {
    state.PauseTiming();
    const std::filesystem::path data = bench::scratch_folder() / ("first-start-" + std::to_string(run++));
    AsioEventLoop loop;
    HeadlessWindowHost windows;
    AsyncRuntime runtime(1, 2);
    AppHandle app(AppServices{&loop, &windows, &runtime, [](std::string_view, std::string) {}});
    app.manage(std::make_shared<AppState>(starting_init_progress()));
    state.ResumeTiming();
    startup_init_thread(app, data, std::make_shared<ScriptedOutputService>());
    state.PauseTiming();
    if (!app.state()->init_progress().ready) state.SkipWithError("start-up did not come online");
    app.stop_emitting();
    state.ResumeTiming();
  }
  state.SetLabel("empty data folder until Rezore Online, starter pack included");
}
// One start per repetition: the median and the slowest of five are the figures.
BENCHMARK(BM_FirstStart)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); })
    ->ReportAggregatesOnly()
    ->UseRealTime();

}  // namespace
}  // namespace qv
