// The telemetry emitter: the cost of one pass (read the snapshot, write its JSON text, send it
// to two connected pages) and the period of the events a page receives over 10 s.
#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/telemetry_emitter.h"
#include "audio/rezore.h"
#include "platform/asio_event_loop.h"
#include "platform/headless_window_host.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

// The headless program in this process with its start-up done, and pages that read everything.
struct RunningProgram {
  std::filesystem::path data = std::filesystem::temp_directory_path() / "quorvane-bench-telemetry";
  std::unique_ptr<qv::Application> app;
  std::thread loop;

  // Can fail in two states: with no application and no thread when the build fails, or with both
  // alive when start-up takes over 20 s. The destructor handles either.
  bool start() {
    // Answers a single variable and reports the others as unset, so lookups through it do not
    // depend on the machine's real environment.
    auto env = [dir = data](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      return std::nullopt;
    };
    auto built = qv::Application::build(qv::build_app_context(), 0, env, std::make_unique<qv::AsioEventLoop>(),
                                        std::make_unique<qv::HeadlessWindowHost>());
    if (!built.ok()) return false;
    app = std::move(*built);
    loop = std::thread([this] { app->run_event_loop(); });
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline && !app->handle().state()->init_progress().ready) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Asks again because the loop also ends at the deadline.
    return app->handle().state()->init_progress().ready;
  }
  // Order matters: the quit runs on the loop's thread, the join waits for that loop to return, and
  // only then may the application and its files go.
  ~RunningProgram() {
    if (app) {
      app->event_loop().post([this] { app->quit_when_answered(std::chrono::milliseconds(1000)); });
      loop.join();
      app.reset();
    }
    std::filesystem::remove_all(data);
  }
};

// A page that reads every frame on its own thread and notes when each telemetry event arrived.
class TelemetryPage {
 public:
  TelemetryPage(qv::Application& app) : ws_(io_) {
    ws_.next_layer().connect({asio::ip::make_address("127.0.0.1"), app.bridge().port()});
    // The handshake wants host and port alone, so the scheme is cut off the origin; the token
    // travels in the query.
    ws_.handshake(app.bridge().origin().substr(std::string_view("http://").size()), "/bridge?t=" + app.bridge().token());
    arrivals_.reserve(1 << 16);
    // Started last, when the connection is open and all members exist; from here on only this
    // thread reads the stream.
    reader_ = std::thread([this] {
      beast::flat_buffer buffer;
      beast::error_code ec;
      while (!stop_) {
        ws_.read(buffer, ec);
        if (ec) return;
        // Taken before the text is copied and compared, so that work does not shift the arrival
        // time.
        const auto at = Clock::now();
        if (recording_ && beast::buffers_to_string(buffer.data()).starts_with(R"({"event":"quorvane://telemetry")")) {
          // Stops at the reserved 65,536 entries, so the list never reallocates while recording.
          if (arrivals_.size() < arrivals_.capacity()) arrivals_.push_back(at);
        }
        buffer.consume(buffer.size());
      }
    });
  }
  ~TelemetryPage() {
    stop_ = true;
    beast::error_code ignored;
    // The flag alone cannot wake a reader blocked in a read. Shutting the socket down makes that
    // read fail, the thread returns, and the join can finish.
    ws_.next_layer().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    reader_.join();
  }
  void record(bool on) { recording_ = on; }
  std::vector<Clock::time_point> arrivals() const { return arrivals_; }

 private:
  asio::io_context io_;
  websocket::stream<asio::ip::tcp::socket> ws_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> recording_{false};
  std::vector<Clock::time_point> arrivals_;
};

// Takes a copy, so sorting leaves the caller's order alone. It rounds down to a real sample: for
// 5000 values q = 0.99 picks index 4949. An empty list gives 0.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))];
}

void BM_TelemetryEmit(benchmark::State& state) {
  RunningProgram program;
  if (!program.start()) {
    state.SkipWithError("the program did not come online");
    return;
  }
  // Declared after the program and so destroyed before it: the pages stop reading before the
  // program shuts down.
  TelemetryPage a(*program.app), b(*program.app);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // both pages registered
  auto engine = program.app->handle().state()->audio_rezore.get();
  std::vector<double> micros;
  // Room for far more than the 5000 fixed iterations, so no reallocation falls between passes.
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = Clock::now();
    qv::telemetry_emitter_pass(program.app->handle(), *engine, {});
    // Each pass is timed by hand because the benchmark's own figure is an average and cannot give
    // percentiles.
    micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  state.counters["p50_us"] = percentile(micros, 0.50);
  state.counters["p99_us"] = percentile(micros, 0.99);
}
BENCHMARK(BM_TelemetryEmit)->Unit(benchmark::kMicrosecond)->Iterations(5000);

void BM_TelemetryEventPeriod(benchmark::State& state) {
  RunningProgram program;
  if (!program.start()) {
    state.SkipWithError("the program did not come online");
    return;
  }
  TelemetryPage page(*program.app);
  for (auto _ : state) {
    page.record(true);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    page.record(false);
  }
  const auto arrivals = page.arrivals();
  std::vector<double> intervals_ms;
  // Starts at the second arrival: n events give n - 1 intervals, and none or one gives an empty
  // list, for which the percentiles read 0.
  for (size_t i = 1; i < arrivals.size(); ++i) {
    intervals_ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  // The divisor is the length of the sleep above in seconds; the two must change together.
  state.counters["events_per_s"] = static_cast<double>(arrivals.size()) / 10.0;
  state.counters["p50_ms"] = percentile(intervals_ms, 0.50);
  state.counters["p99_ms"] = percentile(intervals_ms, 0.99);
}
// Real time is needed because the measuring thread sleeps through the window and uses almost no
// CPU time.
BENCHMARK(BM_TelemetryEventPeriod)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
