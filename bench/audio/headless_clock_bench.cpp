// The headless clock's pace: the engine without any output device renders 480-frame passes and
// publishes one telemetry snapshot per pass, which should come 100 times a second of the wall
// clock. Reports the snapshots a second over ten seconds and their share of the 100 expected
// (below 1 when the clock thread was kept from running, as on a starved machine). A measurement,
// not a test.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

#include "audio/rezore.h"
#include "platform/audio_output/scripted_output_service.h"

namespace qv {
namespace {

uint64_t published(AudioRezore& engine) {
  const TelemetryBytes bytes = rezore_read_telemetry(engine);
  uint64_t sequence = 0;
  std::memcpy(&sequence, bytes.data(), sizeof sequence);
  return sequence;
}

void BM_HeadlessClockPace(benchmark::State& state) {
  constexpr double kSeconds = 10.0;
  double per_second = 0.0;
  for (auto _ : state) {
    auto engine = audio_rezore_start(std::make_shared<ScriptedOutputService>());
    // The first snapshot says the clock runs.
    while (published(*engine) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const uint64_t first = published(*engine);
    const auto began = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const uint64_t snapshots = published(*engine) - first;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    per_second = static_cast<double>(snapshots) / elapsed;
  }
  state.counters["snapshots_per_s"] = per_second;
  state.counters["share_of_100"] = per_second / 100.0;
}
BENCHMARK(BM_HeadlessClockPace)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv
