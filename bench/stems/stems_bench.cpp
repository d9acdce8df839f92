// Stem benchmarks: the built-in separator on a 5-minute stereo track (frames per second, the
// multiple of real time on one core, peak memory), the stem cache file's write and read (MB/s),
// the binary16 conversions with F16C and in scalar code (GB/s of f32 data), and the render's
// p99 under full load while a separation runs on another thread.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <thread>

#include "analysis/half_float.h"
#include "audio/full_load.h"
#include "stems/stem_cache.h"
#include "stems/stem_separation.h"

namespace qv {
namespace {

constexpr uint32_t kTrackRate = 44100;
constexpr uint64_t kFiveMinutes = 5 * 60 * kTrackRate;

// Music-like stereo: a bass line, a centred tone, a wide pad and a little noise.
Ref<DecodedAudio> make_track(uint64_t frames) {
  auto audio = make_ref<DecodedAudio>();
  audio->sample_rate = kTrackRate;
  audio->frames = frames;
  audio->left.resize(frames);
  audio->right.resize(frames);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> noise(-0.02f, 0.02f);
  for (uint64_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kTrackRate;
    const float bass = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 55.0 * t));
    const float centre = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 440.0 * t));
    const float pad = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 660.0 * t));
    audio->left[i] = bass + centre + pad + noise(rng);
    audio->right[i] = bass + centre - pad + noise(rng);
  }
  return audio;
}

const DecodedAudio& five_minute_track() {
  static const Ref<DecodedAudio> track = make_track(kFiveMinutes);
  return *track;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SeparateStems(benchmark::State& state) {
  const DecodedAudio& track = five_minute_track();
  for (auto _ : state) {
    Ref<StemSet> stems = separate_stems_algorithmic(track);
    benchmark::DoNotOptimize(stems.get());
  }
  const double frames = static_cast<double>(track.frames) * static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(frames / kTrackRate, benchmark::Counter::kIsRate);
  state.counters["stems_mb"] = static_cast<double>(track.frames) * 40.0 / 1e6;
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(BM_SeparateStems)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same pass with the allocator keeping freed memory, so that after the first iteration
// the ten output arrays land on pages already mapped: the arithmetic alone, without the cost
// of first-touching 529 MB (which dominates in virtual machines with slow page faults).
void BM_SeparateStemsWarmHeap(benchmark::State& state) {
  const DecodedAudio& track = five_minute_track();
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::DoNotOptimize(separate_stems_algorithmic(track).get());  // maps the pages once
  for (auto _ : state) {
    Ref<StemSet> stems = separate_stems_algorithmic(track);
    benchmark::DoNotOptimize(stems.get());
  }
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  malloc_trim(0);
  const double frames = static_cast<double>(track.frames) * static_cast<double>(state.iterations());
  state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["x_realtime"] = benchmark::Counter(frames / kTrackRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SeparateStemsWarmHeap)->Unit(benchmark::kMillisecond)->Iterations(3);

class CacheFile {
 public:
  CacheFile() : path_(std::filesystem::temp_directory_path() / "quorvane-bench-stems.qvstem") {}
  ~CacheFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

const StemSet& five_minute_stems() {
  static const Ref<StemSet> stems = separate_stems_algorithmic(five_minute_track());
  return *stems;
}

void BM_StemCacheWrite(benchmark::State& state) {
  const StemSet& stems = five_minute_stems();
  CacheFile file;
  for (auto _ : state) {
    if (!write_stem_cache(file.path(), stems)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kStemCacheHeaderBytes + kStemCacheBytesPerFrame * stems.frames));
}
BENCHMARK(BM_StemCacheWrite)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StemCacheRead(benchmark::State& state) {
  const StemSet& stems = five_minute_stems();
  CacheFile file;
  if (!write_stem_cache(file.path(), stems)) {
    state.SkipWithError("write failed");
    return;
  }
  for (auto _ : state) {
    auto read = read_stem_cache(file.path());
    if (!read) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kStemCacheHeaderBytes + kStemCacheBytesPerFrame * stems.frames));
}
BENCHMARK(BM_StemCacheRead)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arg 0: f32 -> f16 (0) or f16 -> f32 (1); arg 1: scalar (0) or F16C (1). Bytes are f32 bytes.
void BM_F16Convert(benchmark::State& state) {
  const bool to_float = state.range(0) == 1;
  const bool f16c = state.range(1) == 1;
  if (f16c && !cpu_has_f16c()) {
    state.SkipWithError("no F16C on this processor");
    return;
  }
  constexpr size_t kFrames = 1 << 20;
  std::vector<float> left(kFrames), right(kFrames);
  for (size_t i = 0; i < kFrames; ++i) {
    left[i] = std::sin(static_cast<float>(i) * 0.001f);
    right[i] = std::cos(static_cast<float>(i) * 0.001f);
  }
  std::vector<uint16_t> halves(2 * kFrames);
  f32_pairs_to_f16(left.data(), right.data(), halves.data(), kFrames, f16c);
  for (auto _ : state) {
    if (to_float) {
      f16_to_f32_pairs(halves.data(), left.data(), right.data(), kFrames, f16c);
      benchmark::DoNotOptimize(left.data());
    } else {
      f32_pairs_to_f16(left.data(), right.data(), halves.data(), kFrames, f16c);
      benchmark::DoNotOptimize(halves.data());
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFrames * 2 * sizeof(float)));
  state.SetLabel(std::string(to_float ? "f16->f32 " : "f32->f16 ") + (f16c ? "F16C" : "scalar"));
}
BENCHMARK(BM_F16Convert)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});

// Arg: 0 renders alone, 1 with separations of a one-minute track running back to back on
// another thread.
void BM_RenderFullLoadWithSeparation(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::thread separating;
  if (state.range(0) == 1) {
    separating = std::thread([&stop] {
      const Ref<DecodedAudio> track = make_track(60 * kTrackRate);
      // relaxed: a stop request; nothing else travels with it.
      while (!stop.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(separate_stems_algorithmic(*track).get());
    });
  }
  bench::run_render_calls(state, true, false);
  stop.store(true, std::memory_order_relaxed);  // relaxed: as above
  if (separating.joinable()) separating.join();
}
BENCHMARK(BM_RenderFullLoadWithSeparation)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace qv
