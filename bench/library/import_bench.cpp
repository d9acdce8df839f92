// Import and gig-check throughput on generated files: a quick import of 2000 small WAV files
// into a fresh library, the walk of a 50 000-entry folder tree, and the gig check of 5000
// analysed tracks whose files exist. The files are made once per program run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "library/gig_check.h"
#include "library/sqlite_statement.h"
#include "library/track_import.h"
#include "library/track_library.h"
#include "tests/support/audio_files.h"
#include "tests/support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Three benchmarks time library calls against files they generate themselves. The small WAV files
// and the folder tree sit in function-local statics: the first call builds them and later calls
// get the same paths back. The import gets a new library in each iteration, opened while the clock
// is paused, whereas the folder walk and the gig check repeat over one fixture. The import and the
// gig check also test their result, so a run that did less work than intended ends in an error
// instead of a good time.
constexpr int kQuickFiles = 2000;
constexpr int kTreeFolders = 50;
constexpr int kTreeEntriesPerFolder = 1000;  // with the folders: 50 050 entries
constexpr int kGigTracks = 5000;

// Writes one short tone and copies it, so the files differ in path but not in content. A non-empty
// list marks the set as made. The folder is static too, which keeps the files on disk after the
// call returns.
const std::vector<fs::path>& small_wav_files() {
  static test::TempDir dir;
  static std::vector<fs::path> files;
  if (files.empty()) {
    const fs::path first = dir.path() / "tone.wav";
    test::write_tone_wav(first, 0.05);
    for (int i = 0; i < kQuickFiles; ++i) {
      const fs::path file = dir.path() / ("track " + std::to_string(i) + ".wav");
      fs::copy_file(first, file, fs::copy_options::overwrite_existing);
      files.push_back(file);
    }
  }
  return files;
}

void BM_QuickImport(benchmark::State& state) {
  const std::vector<fs::path>& files = small_wav_files();
  for (auto _ : state) {
    state.PauseTiming();
    // A new folder means an empty database; otherwise the second iteration would meet paths it had
    // already imported. Declared before the library, so the library is destroyed first and its
    // folder after it.
    auto data = std::make_unique<test::TempDir>();
    auto library = open_track_library(data->path(), data->path(), data->path());
    if (!library) {
      state.SkipWithError(library.error().c_str());
      break;
    }
    state.ResumeTiming();
    PathImportResult result = library_import_paths(**library, files);
    if (result.tracks.size() != files.size()) {
      state.SkipWithError("a file was not imported");
      break;
    }
    benchmark::DoNotOptimize(result.jobs.data());
  }
  // The counter is multiplied by the iterations and divided by the time: five passes over 2000
  // files give 10 000 / elapsed seconds.
  state.counters["files_per_s"] = benchmark::Counter(kQuickFiles, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_QuickImport)->Unit(benchmark::kMillisecond)->Iterations(5);

const fs::path& folder_tree() {
  static test::TempDir dir;
  static bool made = false;
  if (!made) {
    for (int f = 0; f < kTreeFolders; ++f) {
      const fs::path folder = dir.path() / ("folder " + std::to_string(f));
      fs::create_directory(folder);
      for (int e = 0; e < kTreeEntriesPerFolder; ++e) {
        // In each group of four, one entry is text, one FLAC and two MP3. A folder thus holds 250
        // .txt, 250 .flac and 500 .mp3 files, and the tree 37 500 audio names among 50 000 files.
        const char* ext = e % 4 == 0 ? ".txt" : (e % 4 == 1 ? ".flac" : ".mp3");
        // The temporary stream creates an empty file and closes it at the semicolon, so no handles
        // pile up.
        std::ofstream(folder / ("entry " + std::to_string(e) + ext));
      }
    }
    made = true;
  }
  return dir.path();
}

void BM_ScanFolder(benchmark::State& state) {
  const fs::path& root = folder_tree();
  size_t found = 0;
  for (auto _ : state) {
    // A new list for each pass keeps the reported count to one walk's finds.
    std::vector<fs::path> files;
    scan_audio_folder(root, files);
    found = files.size();
    benchmark::DoNotOptimize(files.data());
  }
  state.counters["audio_files"] = static_cast<double>(found);
  state.counters["entries_per_s"] = benchmark::Counter(kTreeFolders * (kTreeEntriesPerFolder + 1),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ScanFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

// 5000 analysed tracks: each row names an existing audio file and an existing waveform file
// and carries a grid and a duration, so the check only looks.
void BM_GigCheck5000(benchmark::State& state) {
  test::TempDir dir;
  auto library = open_track_library(dir.path(), dir.path(), dir.path());
  if (!library) {
    state.SkipWithError(library.error().c_str());
    return;
  }
  {
    TrackLibrary::Connection conn = (*library)->lock();
    (void)execute(conn.db(), "BEGIN");
    // The rows go in under one transaction, so SQLite commits once and not 5000 times.
    for (int i = 0; i < kGigTracks; ++i) {
      const fs::path audio = dir.path() / (std::to_string(i) + ".wav");
      const fs::path waveform = dir.path() / (std::to_string(i) + ".qvwf");
      std::ofstream(audio) << "x";
      std::ofstream(waveform) << "x";
      (void)execute(conn.db(),
                    "INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, title, duration_sec, "
                    "grid_anchors_json, waveform_cache_path, date_added_unix) VALUES (?1, 'h', 1, ?2, 180.0, "
                    "'[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":124.0}]', ?3, 0)",
                    audio.string(), "Track " + std::to_string(i), waveform.string());
    }
    (void)execute(conn.db(), "COMMIT");
  }
  for (auto _ : state) {
    Result<GigCrateReport> report = verify_crate_for_gig_blocking(**library, std::nullopt, nullptr);
    // The insert results above are dropped, so a row that failed to go in shows up here as a count
    // below 5000.
    if (!report || report->ready_tracks != kGigTracks) {
      state.SkipWithError("the check did not find every track ready");
      break;
    }
  }
}
BENCHMARK(BM_GigCheck5000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qv
