// The engine on a PulseAudio null sink at 256 frames per buffer for 60 s (QV_OUTPUT_BENCH_SECONDS
// shortens it), with the mix recording off (argument 0) and on (1): how many callbacks ran, how
// many underflows the server saw, and the p50/p99/max time of one data callback. A measurement
// on a private server, not a test.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/rezore.h"
#include "full_load.h"
#include "platform/audio_output/pulse_output_service.h"
#include "tests/support/pulse_server.h"

namespace qv {
namespace {

// Callback durations in nanoseconds, written by the stream's thread into memory reserved up front.
struct CallbackTimes {
  explicit CallbackTimes(size_t capacity) : ns(capacity) {}
  std::vector<uint32_t> ns;
  std::atomic<size_t> count{0};
};

template <class Sample>
class TimedCallback final : public DataCallback<Sample> {
 public:
  TimedCallback(std::unique_ptr<DataCallback<Sample>> inner, CallbackTimes* times)
      : inner_(std::move(inner)), times_(times) {}
  void fill(std::span<Sample> out) override {
    const auto start = std::chrono::steady_clock::now();
    inner_->fill(out);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    // relaxed: one stream thread writes; the reader looks only after the stream is dropped.
    const size_t i = times_->count.fetch_add(1, std::memory_order_relaxed);
    if (i < times_->ns.size()) times_->ns[i] = static_cast<uint32_t>(std::min<int64_t>(ns.count(), UINT32_MAX));
  }

 private:
  std::unique_ptr<DataCallback<Sample>> inner_;
  CallbackTimes* times_;
};

// The PulseAudio service with every data callback wrapped in a timer.
class TimedOutputService final : public OutputService {
 public:
  TimedOutputService(std::string server, CallbackTimes* times) : inner_(std::move(server)), times_(times) {}
  Result<std::vector<OutputDeviceRef>> output_devices() override { return inner_.output_devices(); }
  OutputDeviceRef default_output_device() override { return inner_.default_output_device(); }
  Result<std::unique_ptr<OutputStream>> build_stream(const OutputDevice& device, const StreamSettings& settings,
                                                     AnyDataCallback data, StreamErrorCallback error) override {
    AnyDataCallback timed = std::visit(
        [&](auto& inner) -> AnyDataCallback {
          using Sample = typename std::remove_reference_t<decltype(*inner)>::sample_type;
          return std::make_unique<TimedCallback<Sample>>(std::move(inner), times_);
        },
        data);
    return inner_.build_stream(device, settings, std::move(timed), std::move(error));
  }

 private:
  PulseOutputService inner_;
  CallbackTimes* times_;
};

double bench_seconds() {
  if (const char* s = std::getenv("QV_OUTPUT_BENCH_SECONDS")) {
    const double v = std::atof(s);
    if (v > 0.0) return v;
  }
  return 60.0;
}

double percentile_us(std::vector<uint32_t> ns, double p) {
  if (ns.empty()) return 0.0;
  const size_t k = std::min(ns.size() - 1, static_cast<size_t>(p * static_cast<double>(ns.size())));
  std::nth_element(ns.begin(), ns.begin() + static_cast<std::ptrdiff_t>(k), ns.end());
  return ns[k] / 1000.0;
}

void BM_EngineOnNullSink(benchmark::State& state) {
  if (!test::PulseServer::available()) {
    state.SkipWithError("pulseaudio is not installed");
    return;
  }
  test::PulseServer server("qv_bench", "QuorvaneBench");
  if (!server.started()) {
    state.SkipWithError("the PulseAudio server did not start");
    return;
  }
  const double seconds = bench_seconds();
  // Room for twice the callbacks 256-frame buffers at 48 kHz would need.
  CallbackTimes times(static_cast<size_t>(seconds * 48000.0 / 256.0 * 2.0) + 1024);
  uint64_t underflows = 0;
  size_t callbacks = 0;
  AudioConfig config;
  for (auto _ : state) {
    auto engine = audio_rezore_start(std::make_shared<TimedOutputService>(server.address(), &times));
    config = audio_rezore_current_config(*engine);
    const bool recording_on = state.range(0) != 0;
    const auto recording = recording_on ? server.dir() / "bench-mix.wav" : std::filesystem::path();
    bench::set_up_full_load(
        *engine->params, [&](RezoreCommand c) { (void)rezore_send_command(*engine, c); }, recording,
        config.sample_rate);
    // A null sink that was idle asks for more than its first periods only after its idle
    // timer ends (up to about 2 s); the measured time starts once buffers flow steadily.
    test::wait_for([&] { return times.count.load() > 100; }, std::chrono::seconds(10));
    auto stream_underflows = [&]() -> uint64_t {
      std::lock_guard lock(engine->stream_mutex);
      return engine->stream ? engine->stream->underflow_count() : 0;
    };
    const size_t first = times.count.load();
    const uint64_t underflows_before = stream_underflows();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    callbacks = times.count.load() - first;
    underflows = stream_underflows() - underflows_before;
    engine.reset();
    WavRecorder::wait_all_finished();
  }
  const size_t n = std::min(times.count.load(), times.ns.size());
  std::vector<uint32_t> ns(times.ns.begin(), times.ns.begin() + static_cast<std::ptrdiff_t>(n));
  state.counters["seconds"] = seconds;
  state.counters["buffer_frames"] = config.buffer_frames;
  state.counters["sample_rate"] = config.sample_rate;
  state.counters["callbacks"] = static_cast<double>(callbacks);
  state.counters["underflows"] = static_cast<double>(underflows);
  state.counters["p50_us"] = percentile_us(ns, 0.50);
  state.counters["p99_us"] = percentile_us(ns, 0.99);
  state.counters["max_us"] = ns.empty() ? 0.0 : *std::max_element(ns.begin(), ns.end()) / 1000.0;
  state.counters["period_us"] = config.sample_rate ? 256.0 * 1e6 / config.sample_rate : 0.0;
}
BENCHMARK(BM_EngineOnNullSink)->ArgName("recording")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace qv
