// The whole render per 256-frame call at 48 kHz: everything on (four decks with key lock and
// stems, EQ and colour filter, both FX units with reverb, echo and phaser on every deck, 16
// looping pads, limiter, recording) and everything idle. Reports mean and p99 per call and the
// allocations made while rendering (must be 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "full_load.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kCallFrames = 256;

struct Rig {
  RezoreCommandRing::Producer commands;
  RenderState state;
  std::filesystem::path recording;

  explicit Rig(bool full) {
    auto [producer, consumer] = RezoreCommandRing::make();
    auto [writer, reader] = TelemetryBuffer::make();
    commands = std::move(producer);
    state = rezore_new(kRate, 2, make_param_block(), std::move(consumer), std::move(writer));
    if (!full) return;
    recording = std::filesystem::temp_directory_path() / "quorvane-bench-render.wav";
    bench::set_up_full_load(*state.params, [&](RezoreCommand c) { commands.push(c); }, recording, kRate);
  }
  ~Rig() {
    state.recorder.finish();
    WavRecorder::wait_all_finished();
    if (!recording.empty()) std::filesystem::remove(recording);
  }
};

void run(benchmark::State& state, bool full) {
  Rig rig(full);
  std::vector<float> out(kCallFrames * 2);
  rezore_render(rig.state, out.data(), out.size());  // applies the set-up commands
  // The counter sees every thread: let the recorder's writer thread finish starting up first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> call_us;
  call_us.reserve(1 << 20);
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = bench::allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    rezore_render(rig.state, out.data(), out.size());
    const auto t1 = std::chrono::steady_clock::now();
    allocs += bench::allocation_count() - before;
    if (call_us.size() < call_us.capacity()) call_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(call_us.begin(), call_us.end());
  double sum = 0;
  for (double v : call_us) sum += v;
  state.counters["mean_us"] = sum / static_cast<double>(call_us.size());
  state.counters["p99_us"] = call_us[call_us.size() * 99 / 100];
  state.counters["budget_pct"] = 100.0 * call_us[call_us.size() * 99 / 100] / (1e6 * kCallFrames / kRate);
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
}

void BM_RenderFullLoad(benchmark::State& state) { run(state, true); }
void BM_RenderIdle(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_RenderFullLoad)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_RenderIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace qv
