// Tempo accuracy on synthesised loops from 80 to 175 BPM in 0.5 BPM steps, each once straight
// and once with swung off-beats (382 loops of 30 s, kick on every beat, hats, snare and a bass
// line), written as 16-bit WAV and decoded: the shares our beat grid reads within ±0.02 BPM
// and within ±0.5 BPM, the octave errors (half or double tempo) counted apart, and next to them
// what `aubio tempo` (aubio-tools) reports for the same files in the same run. `aubio tempo`
// prints the mean of its per-beat interval tempos, so a missed beat pulls it off.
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

constexpr double kFirstBpm = 80.0;
constexpr double kStepBpm = 0.5;
constexpr int kTempoCount = 191;  // 80 to 175 inclusive
constexpr double kSwingBeats = 0.08;
constexpr double kLoopSeconds = 30.0;
constexpr int kParallelFiles = 4;  // aubio processes at a time

struct Loop {
  double bpm;
  double swing_beats;
};

std::vector<Loop> loop_set() {
  std::vector<Loop> loops;
  for (const double swing : {0.0, kSwingBeats}) {
    for (int i = 0; i < kTempoCount; ++i) loops.push_back({kFirstBpm + kStepBpm * i, swing});
  }
  return loops;
}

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
  int exact = 0;    // within ±0.02 BPM
  int close = 0;    // within ±0.5 BPM
  int octave = 0;   // within ±0.5 % of half or double the tempo
  void add(double detected, double truth) {
    const double error = std::fabs(detected - truth);
    if (error <= 0.02 + 1e-9) ++exact;
    if (error <= 0.5 + 1e-9) ++close;
    for (const double ratio : {0.5, 2.0}) {
      if (std::fabs(detected - truth * ratio) <= 0.005 * truth * ratio) ++octave;
    }
  }
};

void BM_TempoAccuracy(benchmark::State& state) {
  const bool with_aubio = aubio_available();
  const std::vector<Loop> loops = loop_set();
  const int count_all = static_cast<int>(loops.size());
  Shares ours;
  Shares aubio;
  for (auto _ : state) {
    for (int first = 0; first < count_all; first += kParallelFiles) {
      const int count = std::min(kParallelFiles, count_all - first);
      std::vector<std::filesystem::path> files;
      std::vector<FILE*> pipes;
      for (int k = 0; k < count; ++k) {
        const Loop& loop = loops[static_cast<size_t>(first + k)];
        test::LoopRecipe recipe;
        recipe.bpm = loop.bpm;
        recipe.seconds = kLoopSeconds;
        recipe.swing_beats = loop.swing_beats;
        recipe.bass_line = true;
        const auto path = scratch_folder() / ("loop_" + std::to_string(first + k) + ".wav");
        if (!write_wav16(path, *test::synth_loop(recipe))) {
          state.SkipWithError("could not write a drum loop");
          return;
        }
        files.push_back(path);
        if (with_aubio) pipes.push_back(start_aubio(path));
      }
      for (int k = 0; k < count; ++k) {
        const double bpm = loops[static_cast<size_t>(first + k)].bpm;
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
  auto pct = [count_all](int n) { return 100.0 * n / count_all; };
  state.counters["loops"] = count_all;
  state.counters["ours_within_0.02_pct"] = pct(ours.exact);
  state.counters["ours_within_0.5_pct"] = pct(ours.close);
  state.counters["ours_octave_errors"] = ours.octave;
  state.counters["aubio_within_0.02_pct"] = with_aubio ? pct(aubio.exact) : -1.0;
  state.counters["aubio_within_0.5_pct"] = with_aubio ? pct(aubio.close) : -1.0;
  state.counters["aubio_octave_errors"] = with_aubio ? aubio.octave : -1.0;
  std::printf("Tempo accuracy, %d loops %.0f-%.0f BPM straight and swung, within 0.02 (within 0.5, octave errors): "
              "ours %.1f%% (%.1f%%, %d)",
              count_all, kFirstBpm, kFirstBpm + kStepBpm * (kTempoCount - 1), pct(ours.exact), pct(ours.close),
              ours.octave);
  if (with_aubio) {
    std::printf(", aubio tempo %.1f%% (%.1f%%, %d)\n", pct(aubio.exact), pct(aubio.close), aubio.octave);
  } else {
    std::printf(", aubio not installed\n");
  }
}

BENCHMARK(BM_TempoAccuracy)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv::bench
