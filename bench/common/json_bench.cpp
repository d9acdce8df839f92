// JSON layer benchmarks: a large search answer written into one buffer, and a large playlist
// file read back. Single-threaded, as on the command threads that do this work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "common/records/saved_playlist.h"
#include "common/records/track_record.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

std::vector<TrackRecord> make_tracks(size_t count, size_t cues_per_track) {
  std::vector<TrackRecord> tracks(count);
  for (size_t i = 0; i < count; ++i) {
    TrackRecord& t = tracks[i];
    const std::string n = std::to_string(i);
    t.id = static_cast<int64_t>(i + 1);
    t.file_path = "/home/dj/Music/Library/Artist " + n + "/Album/" + n + " - Track \"Title\".flac";
    t.file_hash_sha256 = std::string(64, 'a');
    t.title = "Track Title " + n;
    t.artist = "Artist " + n;
    t.album = "Album";
    t.genre = "Deep House";
    t.comment = "Purchased";
    t.duration_sec = 200.0 + static_cast<double>(i % 300) * 0.731;
    t.sample_rate = 44100;
    t.bitrate_kbps = 1411;
    t.bpm = 120.0 + static_cast<double>(i % 100) / 7.0;
    t.camelot_key = "8A";
    t.musical_key = "Am";
    t.key_index = 9;
    t.energy_level = 6;
    t.lufs_integrated = -9.5f - static_cast<float>(i % 50) * 0.13f;
    t.autogain_db = -2.25f;
    t.first_beat_frame = 1024 + i;
    t.grid_anchors_json = R"([{"sample_frame":1024,"beat_index":0,"bpm":124.0}])";
    t.phrases_json = R"([{"label":"Intro","start_beat":0,"end_beat":32,"color_hex":"#3366FF"}])";
    t.waveform_cache_path = "/home/dj/.local/share/quorvane/cache/waveforms/aaaaaaaaaaaaaaaaaaaaaaaa.qvwf";
    t.cues.resize(cues_per_track);
    for (size_t c = 0; c < cues_per_track; ++c) {
      t.cues[c] = CueRecord{static_cast<int64_t>(i * cues_per_track + c + 1), t.id, static_cast<int32_t>(c),
                            c % 2 == 0 ? "hotcue" : "loop", 44100 * c, c % 2 == 0 ? 0 : 44100 * c + 88200,
                            "Cue " + std::to_string(c), "#00E5FF"};
    }
  }
  return tracks;
}

// A search answer of 5000 tracks with 8 cues each, written as one list into one buffer: the
// allocations left are the buffer's own growth, none per record or field. Argument 0 starts
// every answer with a fresh buffer (as each answer does); 1 reuses one buffer's capacity,
// which leaves the cost of the writing alone.
void BM_SerializeTrackRecords(benchmark::State& state) {
  const std::vector<TrackRecord> tracks = make_tracks(5000, 8);
  const bool reuse = state.range(0) != 0;
  std::string reused;
  size_t bytes = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const uint64_t before = bench::allocation_count();
    std::string fresh;
    std::string& out = reuse ? reused : fresh;
    out.clear();
    json::append_list(out, tracks, serialize_track_record);
    allocations += bench::allocation_count() - before;
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SerializeTrackRecords)->ArgName("reuse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1000-entry playlist file in its pretty form, read as the library reads a file: parsed
// with every repeated key kept, then the payload read with text rules.
void BM_ParseSavedPlaylist(benchmark::State& state) {
  SavedPlaylistPayload payload;
  payload.version = 1;
  payload.name = "Long Set";
  payload.base_folder = "/home/dj/Music";
  payload.saved_at = "2024-06-01T21:00:00.000Z";
  payload.entries.resize(1000);
  for (size_t i = 0; i < payload.entries.size(); ++i) {
    SavedPlaylistEntry& e = payload.entries[i];
    const std::string n = std::to_string(i);
    e.relative_path = "Artist " + n + "/Album/" + n + " - Title.mp3";
    e.original_path = "/home/dj/Music/" + *e.relative_path;
    e.file_name = n + " - Title.mp3";
    e.title = "Title " + n;
    e.artist = "Artist " + n;
    e.album = "Album";
    e.genre = "Techno";
    e.duration_sec = 180.0 + static_cast<double>(i) * 0.37;
    e.bpm = 128.0 + static_cast<double>(i % 9) * 0.25;
    e.camelot_key = "5A";
  }
  std::string text;
  json::Writer pretty(text, /*pretty=*/true);
  write_saved_playlist_payload(pretty, payload);

  for (auto _ : state) {
    Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
    Result<SavedPlaylistPayload> read =
        read_saved_playlist_payload(json::Source::Text, *parsed, json::Forms::ObjectOnly);
    if (!read) state.SkipWithError(read.error().c_str());
    benchmark::DoNotOptimize(read);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseSavedPlaylist)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
