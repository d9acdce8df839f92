// Saved playlists: listing a store of 500 playlists of 1000 entries each (every file read and
// checked whole), and resolving a 1000-entry playlist of which half the files exist, until its
// answer text is written. The files are made once per program run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "common/records/playlist_entry_resolution.h"
#include "common/records/track_list_answer.h"
#include "library/playlist_resolution.h"
#include "library/playlist_store.h"
#include "tests/support/audio_files.h"
#include "tests/support/temp_dir.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Two benchmarks share one entry generator. The listing runs over a store written on the first
// call and kept in a static folder; the resolving runs over a static fixture, paired with a
// library that is either replaced before each pass or filled once in advance. Both compare the
// result's size with these constants, so changing one changes the data and the check together.
constexpr int kStorePlaylists = 500;
constexpr int kEntriesPerPlaylist = 1000;
constexpr int kResolveEntries = 1000;

SavedPlaylistEntry sample_entry(int i, const std::string& folder) {
  SavedPlaylistEntry e;
  const std::string name = "Track " + std::to_string(i) + ".wav";
  e.relative_path = "Sets/" + name;
  e.original_path = folder + "/Sets/" + name;
  e.file_name = name;
  e.title = "Title " + std::to_string(i);
  e.artist = "Artist " + std::to_string(i % 37);
  e.album = "Album";
  e.genre = "House";
  e.duration_sec = 300.5 + i;
  e.bpm = 124.0 + (i % 8);
  e.camelot_key = "8A";
  return e;
}

const fs::path& playlist_store() {
  static test::TempDir dir;
  static bool written = false;
  if (!written) {
    SavedPlaylistPayload p;
    p.version = 1;
    p.base_folder = "/home/dj/Music";
    // The entries are built once; the 500 playlists differ only in name and save time.
    for (int i = 0; i < kEntriesPerPlaylist; ++i) p.entries.push_back(sample_entry(i, p.base_folder));
    for (int n = 0; n < kStorePlaylists; ++n) {
      p.name = "Set " + std::to_string(n);
      // The seconds run from 10 to 59, so they keep two digits without padding. Playlist 50 gets
      // the same time as playlist 0.
      p.saved_at = "2024-06-01T21:00:" + std::to_string(10 + n % 50) + ".000Z";
      (void)save_internal_playlist(dir.path(), p);
    }
    written = true;
  }
  return dir.path();
}

void BM_ListPlaylists(benchmark::State& state) {
  const fs::path& store = playlist_store();
  for (auto _ : state) {
    Result<std::vector<PlaylistSummary>> listed = list_saved_playlists(store);
    // Failed saves are not reported when the store is written; they surface here as a short list.
    if (!listed || listed->size() != kStorePlaylists) {
      state.SkipWithError("the store did not list every playlist");
      break;
    }
    benchmark::DoNotOptimize(listed->data());
  }
}
BENCHMARK(BM_ListPlaylists)->Unit(benchmark::kMillisecond)->UseRealTime();

// Even entries name a file under the base folder, odd ones a file that is nowhere.
struct ResolveFixture {
  test::TempDir dir;
  std::vector<SavedPlaylistEntry> entries;
  ResolveFixture() {
    const fs::path sets = dir.path() / "Sets";
    fs::create_directories(sets);
    const fs::path tone = dir.path() / "tone.wav";
    test::write_tone_wav(tone, 0.05);
    for (int i = 0; i < kResolveEntries; ++i) {
      SavedPlaylistEntry e = sample_entry(i, "/elsewhere");
      if (i % 2 == 0) {
        fs::copy_file(tone, sets / e.file_name, fs::copy_options::overwrite_existing);
      } else {
        // No Missing folder is made, and /elsewhere is not where the copies go. For even entries,
        // it is the relative path joined to the fixture's folder that names the copy.
        e.relative_path = "Missing/" + e.file_name;
      }
      entries.push_back(std::move(e));
    }
  }
};

// Arg 0: every found file is new to the library (quick import); 1: all are known tracks.
void BM_ResolveEntries(benchmark::State& state) {
  static ResolveFixture fixture;
  const bool known = state.range(0) == 1;
  std::unique_ptr<test::TempDir> data;
  std::shared_ptr<TrackLibrary> library;
  auto fresh_library = [&]() -> bool {
    // The old library is let go before its folder is replaced, since assigning the new TempDir
    // destroys the old one.
    library.reset();
    data = std::make_unique<test::TempDir>();
    auto opened = open_track_library(data->path(), data->path(), data->path());
    if (!opened) return false;
    library = std::move(*opened);
    return true;
  };
  if (!fresh_library()) {
    state.SkipWithError("no library");
    return;
  }
  // An untimed first pass makes the found files known to the library, so the loop can keep using
  // the same one.
  if (known) (void)library_resolve_playlist_entries(*library, fixture.entries, fixture.dir.path().string(), kAnswerBudgetBytes);
  for (auto _ : state) {
    if (!known) {
      // A pass leaves its found files in the library, so the new-file case needs an empty one each
      // time, opened off the clock.
      state.PauseTiming();
      const bool opened = fresh_library();
      state.ResumeTiming();
      if (!opened) {
        state.SkipWithError("no library");
        break;
      }
    }
    PlaylistResolution resolved = library_resolve_playlist_entries(*library, fixture.entries, fixture.dir.path().string(), kAnswerBudgetBytes);
    std::string answer;
    json::append_list(answer, resolved.results, serialize_playlist_entry_resolution);
    // Of 1000 entries the 500 even ones exist. The jobs are counted but not run here, so known
    // tracks still lack analysis and both arguments expect 500.
    if (resolved.results.size() != kResolveEntries || resolved.jobs.size() != kResolveEntries / 2) {
      state.SkipWithError("half the entries should be found, each needing analysis");
      break;
    }
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(BM_ResolveEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace qv
