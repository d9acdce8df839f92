// Cost of `analyze_track` on five minutes of decoded stereo audio (no decoding), with each
// stage timed on its own: grid, key, loudness, waveform (bins and file). Stages are timed in the
// thread's CPU time, which other work on the machine does not inflate. The target is a whole
// analysis cheaper than decoding the same track from MP3; `vs_mp3_decode` is that ratio.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "analysis/beatgrid.h"
#include "analysis/key_detector.h"
#include "analysis/loudness.h"
#include "analysis/track_analysis.h"
#include "analysis/waveform_pyramid.h"
#include "bench_files.h"

namespace qv::bench {
namespace {

double mp3_decode_seconds(const BenchTrack& track) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    const double start = thread_cpu_seconds();
    Result<Ref<DecodedAudio>> decoded = decode_audio_file(track.mp3);
    best = std::min(best, thread_cpu_seconds() - start);
    if (!decoded) return 0.0;
  }
  return best;
}

void BM_AnalyzeTrack(benchmark::State& state) {
  const BenchTrack& track = five_minute_track();
  if (!track.ok) {
    state.SkipWithError("could not encode the test track with ffmpeg");
    return;
  }
  const DecodedAudio& audio = *track.audio;
  const auto waveforms = scratch_folder() / "waveforms";
  double grid = 0.0, key = 0.0, loudness = 0.0, waveform = 0.0, total = 0.0;

  for (auto _ : state) {
    state.PauseTiming();
    double start = thread_cpu_seconds();
    benchmark::DoNotOptimize(detect_beatgrid(audio));
    grid += (thread_cpu_seconds() - start);
    start = thread_cpu_seconds();
    benchmark::DoNotOptimize(estimate_key_index(audio));
    key += (thread_cpu_seconds() - start);
    start = thread_cpu_seconds();
    benchmark::DoNotOptimize(measure_loudness(audio));
    loudness += (thread_cpu_seconds() - start);
    start = thread_cpu_seconds();
    Status written = build_waveform_cache(waveforms / "stage.qvwf", audio, -9.0f);
    waveform += (thread_cpu_seconds() - start);
    if (!written) {
      state.SkipWithError(written.error().c_str());
      return;
    }
    state.ResumeTiming();

    start = thread_cpu_seconds();
    Result<AnalysisResult> result = analyze_track(audio, "/music/bench-track.flac", waveforms);
    total += (thread_cpu_seconds() - start);
    if (!result) {
      state.SkipWithError(result.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(result->bpm);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["grid_ms"] = 1e3 * grid / n;
  state.counters["key_ms"] = 1e3 * key / n;
  state.counters["loudness_ms"] = 1e3 * loudness / n;
  state.counters["waveform_ms"] = 1e3 * waveform / n;
  state.counters["total_ms"] = 1e3 * total / n;
  const double mp3_seconds = mp3_decode_seconds(track);
  state.counters["mp3_decode_ms"] = 1e3 * mp3_seconds;
  state.counters["vs_mp3_decode"] = mp3_seconds > 0.0 ? (total / n) / mp3_seconds : 0.0;
}

BENCHMARK(BM_AnalyzeTrack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv::bench
