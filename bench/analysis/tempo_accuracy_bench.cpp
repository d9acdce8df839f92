// Tempo accuracy on synthesised drum loops from 70 to 180 BPM in 0.5 BPM steps (221 loops of
// 30 s): the share our beat grid detects exactly (within ±0.01 BPM), next to what `aubio tempo`
// (aubio-tools) reports for the same WAV files in the same run, and the shares within ±0.5 BPM.
// `aubio tempo` prints the mean of its per-beat interval tempos, so a missed beat pulls it off.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/audio_decoder.h"
#include "analysis/beatgrid.h"
#include "bench_files.h"

namespace qv::bench {
namespace {

constexpr double kFirstBpm = 70.0;
constexpr double kStepBpm = 0.5;
constexpr int kLoopCount = 221;  // 70 to 180 inclusive
constexpr double kLoopSeconds = 30.0;
constexpr int kParallelFiles = 4;  // aubio processes at a time

bool aubio_available() { return std::system("command -v aubio >/dev/null 2>&1") == 0; }

std::string read_all(FILE* pipe) {
  std::string text;
  if (!pipe) return text;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe)) text += buf.data();
  pclose(pipe);
  return text;
}

// `aubio tempo FILE` prints the track's tempo as "120.12 bpm"; NaN when nothing is read.
double parse_aubio_tempo(const std::string& text) {
  double bpm = std::nan("");
  std::sscanf(text.c_str(), "%lf", &bpm);
  return bpm;
}

FILE* start_aubio(const std::filesystem::path& path) {
  return popen(("aubio tempo " + quoted(path) + " 2>/dev/null").c_str(), "r");
}

struct Shares {
  int exact = 0;
  int close = 0;
  void add(double detected, double truth) {
    const double error = std::fabs(detected - truth);
    if (error <= 0.01 + 1e-9) ++exact;
    if (error <= 0.5 + 1e-9) ++close;
  }
};

void BM_TempoAccuracy(benchmark::State& state) {
  const bool with_aubio = aubio_available();
  Shares ours;
  Shares aubio;
  for (auto _ : state) {
    for (int first = 0; first < kLoopCount; first += kParallelFiles) {
      const int count = std::min(kParallelFiles, kLoopCount - first);
      std::vector<std::filesystem::path> files;
      std::vector<FILE*> pipes;
      for (int k = 0; k < count; ++k) {
        const double bpm = kFirstBpm + kStepBpm * (first + k);
        const auto path = scratch_folder() / ("loop_" + std::to_string(first + k) + ".wav");
        if (!write_wav16(path, *synth_drum_loop(bpm, kLoopSeconds, 44100, false))) {
          state.SkipWithError("could not write a drum loop");
          return;
        }
        files.push_back(path);
        if (with_aubio) pipes.push_back(start_aubio(path));
      }
      for (int k = 0; k < count; ++k) {
        const double bpm = kFirstBpm + kStepBpm * (first + k);
        Result<Ref<DecodedAudio>> decoded = decode_audio_file(files[static_cast<size_t>(k)]);
        if (!decoded) {
          state.SkipWithError(decoded.error().c_str());
          return;
        }
        ours.add(detect_beatgrid(**decoded).bpm, bpm);
        if (with_aubio) aubio.add(parse_aubio_tempo(read_all(pipes[static_cast<size_t>(k)])), bpm);
        std::filesystem::remove(files[static_cast<size_t>(k)]);
      }
    }
  }
  auto pct = [](int n) { return 100.0 * n / kLoopCount; };
  state.counters["loops"] = kLoopCount;
  state.counters["ours_exact_pct"] = pct(ours.exact);
  state.counters["ours_within_0.5_pct"] = pct(ours.close);
  state.counters["aubio_exact_pct"] = with_aubio ? pct(aubio.exact) : -1.0;
  state.counters["aubio_within_0.5_pct"] = with_aubio ? pct(aubio.close) : -1.0;
  std::printf("Tempo accuracy, %d drum loops %.0f-%.0f BPM, exact (within 0.5): ours %.1f%% (%.1f%%)",
              kLoopCount, kFirstBpm, kFirstBpm + kStepBpm * (kLoopCount - 1), pct(ours.exact), pct(ours.close));
  if (with_aubio) {
    std::printf(", aubio tempo %.1f%% (%.1f%%)\n", pct(aubio.exact), pct(aubio.close));
  } else {
    std::printf(", aubio not installed\n");
  }
}

BENCHMARK(BM_TempoAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
