// Delivery to a page that reads slowly: telemetry of the real size at the emitter's 125 frames a
// second, and a page that takes one message every 100 ms. Reports the messages it gets a
// second, the most the bridge held unsent for it, and how old telemetry is when the page reads
// it (p50, p99). The first argument is the page's socket receive buffer (0: the system's
// default): that buffer is the page's own and holds old frames the bridge can no longer replace.
// The second is 1 for a page that acknowledges each telemetry frame it reads, as the front end's
// bridge worker does: it then has one frame at a time on its way, and never an old one.
#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/telemetry_emitter.h"
#include "platform/bridge_messages.h"
#include "platform/bridge_server.h"
#include "platform/bridge_token.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

constexpr auto kTelemetryPeriod = std::chrono::milliseconds(8);
constexpr auto kReadPeriod = std::chrono::milliseconds(100);
constexpr auto kRun = std::chrono::seconds(30);

int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

void BM_SlowPageDelivery(benchmark::State& state) {
  auto started = qv::BridgeServer::start(qv::BridgeOptions{0, qv::make_bridge_token(), {}}, [](auto) {});
  if (!started.ok()) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  qv::BridgeServer& server = **started;

  asio::io_context io;
  websocket::stream<asio::ip::tcp::socket> ws(io);
  ws.next_layer().open(asio::ip::tcp::v4());
  if (state.range(0) > 0) {
    ws.next_layer().set_option(asio::socket_base::receive_buffer_size(static_cast<int>(state.range(0))));
  }
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), server.port()});
  ws.handshake(server.origin().substr(std::string_view("http://").size()), "/bridge?t=" + server.token());
  while (server.connected_pages() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The real snapshot's JSON text, its first number replaced by the time it was sent.
  const std::string snapshot = qv::telemetry_payload_json(qv::TelemetryBytes{});
  std::atomic<bool> stop{false};
  std::thread emitter([&] {
    auto next = Clock::now();
    while (!stop.load(std::memory_order_relaxed)) {
      server.emit_telemetry(qv::kTelemetryEvent, "[" + std::to_string(now_us()) + snapshot.substr(2));
      next += kTelemetryPeriod;
      std::this_thread::sleep_until(next);
    }
  });

  constexpr std::string_view kHead = R"({"event":"quorvane://telemetry","payload":[)";
  std::vector<double> ages_ms;
  int64_t messages = 0;
  beast::flat_buffer buffer;
  const bool acknowledges = state.range(1) != 0;
  const auto start = Clock::now();
  for (auto _ : state) {
    auto next = Clock::now();
    while (Clock::now() - start < kRun) {
      ws.read(buffer);
      const std::string text = beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      ++messages;
      if (text.starts_with(kHead)) {
        const int64_t sent_us = std::stoll(text.substr(kHead.size()));
        ages_ms.push_back(static_cast<double>(now_us() - sent_us) / 1000.0);
        if (acknowledges) {
          ws.text(true);
          ws.write(asio::buffer(qv::kTelemetryAck));
        }
      }
      next += kReadPeriod;
      std::this_thread::sleep_until(next);
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  stop = true;
  emitter.join();

  std::sort(ages_ms.begin(), ages_ms.end());
  const auto at = [&](double q) { return ages_ms[static_cast<size_t>(q * static_cast<double>(ages_ms.size() - 1))]; };
  state.counters["events_per_s"] = static_cast<double>(messages) / seconds;
  state.counters["queued_peak_bytes"] = static_cast<double>(server.queued_bytes_peak());
  state.counters["age_p50_ms"] = at(0.50);
  state.counters["age_p99_ms"] = at(0.99);

  beast::error_code ignored;
  ws.next_layer().close(ignored);
  server.stop(std::chrono::milliseconds(500));
}
BENCHMARK(BM_SlowPageDelivery)->Args({0, 0})->Args({16 * 1024, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
