// Decoding speed of a five-minute stereo 44.1 kHz track, as MP3 and as FLAC, in times real
// time (track seconds decoded per wall-clock second), and as a ratio to the ffmpeg tool decoding
// the same file to nothing; the two alternate in one run so that both see the same machine.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "analysis/audio_decoder.h"
#include "bench_files.h"

namespace qv::bench {
namespace {

void BM_Decode(benchmark::State& state, const char* format) {
  const BenchTrack& track = five_minute_track();
  if (!track.ok) {
    state.SkipWithError("could not encode the test track with ffmpeg");
    return;
  }
  const std::filesystem::path& path = std::string(format) == "mp3" ? track.mp3 : track.flac;
  const std::string tool_command = "ffmpeg -v error -nostdin -i " + quoted(path) + " -f null - </dev/null >/dev/null 2>&1";
  double wall_seconds = 0.0;
  double tool_seconds = 0.0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(path);
    wall_seconds += seconds_since(start);
    if (!decoded) {
      state.SkipWithError(decoded.error().c_str());
      return;
    }
    frames = (*decoded)->frames;
    benchmark::DoNotOptimize(frames);
    decoded = make_error("released before the tool runs");  // both start with the same free memory

    state.PauseTiming();
    const auto tool_start = std::chrono::steady_clock::now();
    if (std::system(tool_command.c_str()) != 0) {
      state.SkipWithError("the ffmpeg tool failed on the test track");
      return;
    }
    tool_seconds += seconds_since(tool_start);
    state.ResumeTiming();
  }
  state.counters["x_realtime"] = kTrackSeconds * static_cast<double>(state.iterations()) / wall_seconds;
  state.counters["frames"] = static_cast<double>(frames);
  // Our decode time over the tool's, summed over the same number of alternating runs.
  state.counters["vs_ffmpeg_tool"] = wall_seconds / tool_seconds;
}

BENCHMARK_CAPTURE(BM_Decode, mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Decode, flac, "flac")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace qv::bench
