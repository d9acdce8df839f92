// Decoding speed of a five-minute stereo 44.1 kHz track as MP3, FLAC, Ogg Vorbis and AAC in
// MP4 (.m4a), in times real time (track seconds decoded per wall-clock second), and as ratios
// to the ffmpeg tool decoding the same file to nothing, in wall-clock and in CPU time; the two
// alternate in one run so that both see the same machine.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "analysis/audio_decoder.h"
#include "bench_files.h"

namespace qv::bench {
namespace {

// The lossy formats only this benchmark needs are encoded from the FLAC once, on first use.
const std::filesystem::path* track_file(const BenchTrack& track, const std::string& format) {
  if (format == "mp3") return &track.mp3;
  if (format == "flac") return &track.flac;
  static const std::filesystem::path ogg = scratch_folder() / "track.ogg";
  static const std::filesystem::path m4a = scratch_folder() / "track.m4a";
  static const bool ogg_ok = run_ffmpeg("-i " + quoted(track.flac) + " -c:a libvorbis -q:a 6 " + quoted(ogg));
  static const bool m4a_ok = run_ffmpeg("-i " + quoted(track.flac) + " -c:a aac -b:a 256k " + quoted(m4a));
  if (format == "ogg") return ogg_ok ? &ogg : nullptr;
  if (format == "m4a") return m4a_ok ? &m4a : nullptr;
  return nullptr;
}

// User and system time of every waited-for child so far.
double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + 1e-6 * static_cast<double>(tv.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_Decode(benchmark::State& state, const char* format) {
  const BenchTrack& track = five_minute_track();
  const std::filesystem::path* path = track.ok ? track_file(track, format) : nullptr;
  if (!path) {
    state.SkipWithError("could not encode the test track with ffmpeg");
    return;
  }
  const std::string tool_command = "ffmpeg -v error -nostdin -i " + quoted(*path) + " -f null - </dev/null >/dev/null 2>&1";
  double wall_seconds = 0.0;
  double cpu_seconds = 0.0;
  double tool_seconds = 0.0;
  double tool_cpu_seconds = 0.0;
  uint64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_seconds();
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(*path);
    cpu_seconds += thread_cpu_seconds() - cpu_start;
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
    const double tool_cpu_start = children_cpu_seconds();
    if (std::system(tool_command.c_str()) != 0) {
      state.SkipWithError("the ffmpeg tool failed on the test track");
      return;
    }
    tool_cpu_seconds += children_cpu_seconds() - tool_cpu_start;
    tool_seconds += seconds_since(tool_start);
    state.ResumeTiming();
  }
  state.counters["x_realtime"] = kTrackSeconds * static_cast<double>(state.iterations()) / wall_seconds;
  state.counters["frames"] = static_cast<double>(frames);
  // Our decode time over the tool's, summed over the same number of alternating runs. The CPU
  // ratio is the steadier one on a loaded machine; the tool's includes its start-up and shell.
  state.counters["vs_ffmpeg_tool"] = wall_seconds / tool_seconds;
  state.counters["cpu_vs_ffmpeg_tool"] = cpu_seconds / tool_cpu_seconds;
}

BENCHMARK_CAPTURE(BM_Decode, mp3, "mp3")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Decode, flac, "flac")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Decode, ogg, "ogg")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(BM_Decode, m4a, "m4a")->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace qv::bench
