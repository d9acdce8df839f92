// Round trip of a sync command through the whole shell: a client thread sends it over the loopback
// WebSocket, the bridge hands it to the event loop, the command table answers, and the answer
// comes back. Reports the median and the 99th percentile in microseconds. Arg 0 is the smallest
// command (get_init_progress); arg 1 is get_params, which every open page sends four times a
// second to show the mixer and decks as the program has them.
#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <benchmark/benchmark.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/headless_app.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

void BM_BridgeRoundTrip(benchmark::State& state) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "quorvane-bench-bridge";
  auto built = qv::bench::build_headless_app(data);
  if (!built.ok()) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  qv::Application& app = **built;
  std::thread loop([&app] { app.run_event_loop(); });

  asio::io_context io;
  qv::bench::BenchPage ws(io);
  qv::bench::open_bench_page(ws, app);

  const std::string request = state.range(0) == 0 ? R"({"id":1,"cmd":"get_init_progress","args":{}})"
                                                  : R"({"id":1,"cmd":"get_params","args":{}})";
  size_t answer_bytes = 0;
  beast::flat_buffer buffer;
  std::vector<double> micros;
  micros.reserve(1 << 16);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ws.write(asio::buffer(request));
    // Telemetry events reach every page meanwhile: read on to the answer.
    for (;;) {
      ws.read(buffer);
      const bool answer = beast::buffers_to_string(buffer.data()).starts_with(R"({"id")");
      if (answer) answer_bytes = buffer.size();
      buffer.consume(buffer.size());
      if (answer) break;
    }
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }

  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) { return micros[static_cast<size_t>(q * static_cast<double>(micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
  state.counters["answer_bytes"] = static_cast<double>(answer_bytes);

  beast::error_code ignored;
  ws.close(websocket::close_code::normal, ignored);
  app.event_loop().post([&app] { app.quit_when_answered(std::chrono::milliseconds(1000)); });
  loop.join();
  built->reset();
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_BridgeRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(20000);

}  // namespace
