// A second page's parameter writes while the first page sends heavy requests, through the whole
// shell: the first page saves a 15 MiB playlist, adds 100 000 ids to a crate three times and
// lists the saved playlists, round after round; the second page sends set_deck_param every 5 ms
// and times each answer. Reports p50, p99 and the largest wait in milliseconds, beside how long the
// heavy rounds took: a write that waited behind them would wait about as long.
#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <benchmark/benchmark.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/json.h"
#include "support/headless_app.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;
using Page = qv::bench::BenchPage;

constexpr int kHeavyRounds = 3;

// Sends one request and reads on, past telemetry, to its answer's text.
std::string call(Page& ws, int id, const std::string& cmd_and_args) {
  ws.write(asio::buffer("{\"id\":" + std::to_string(id) + "," + cmd_and_args + "}"));
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer);
    std::string text = beast::buffers_to_string(buffer.data());
    buffer.consume(buffer.size());
    if (text.starts_with(prefix)) return text;
  }
}

void BM_ParamLatencyUnderLoad(benchmark::State& state) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "quorvane-bench-param-load";
  std::filesystem::remove_all(data);
  auto built = qv::bench::build_headless_app(data);
  if (!built.ok()) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  qv::Application& app = **built;
  std::thread loop([&app] { app.run_event_loop(); });

  asio::io_context io;
  Page heavy(io), light(io);
  qv::bench::open_bench_page(heavy, app);
  qv::bench::open_bench_page(light, app);
  int id = 1;
  const auto deadline = Clock::now() + std::chrono::minutes(3);
  while (call(heavy, id++, R"("cmd":"get_init_progress","args":{})").find("\"ready\":true") == std::string::npos) {
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto found = qv::json::parse(call(heavy, id++, R"("cmd":"search_tracks","args":{"filter":{"query":"",)"
                                                 R"("stems_only":false,"harmonic_only":false,"limit":1}})"));
  auto crate = qv::json::parse(call(heavy, id++, R"("cmd":"create_user_crate","args":{"name":"Load",)"
                                                 R"("colorHex":"#fff","isSmart":false,"smartRulesJson":""})"));
  if (!found || !found->find("ok") || found->find("ok")->items().empty() || !crate || !crate->find("ok")) {
    state.SkipWithError("the library did not get ready with a track");
  } else {
    const uint64_t track = found->find("ok")->items()[0].find("id")->as_u64();
    std::string ids;
    for (int i = 0; i < 100000; ++i) ids += (i ? "," : "") + std::to_string(track);
    const std::string add = R"("cmd":"add_tracks_to_crate","args":{"crateId":)" +
                            std::to_string(crate->find("ok")->find("id")->as_u64()) + R"(,"trackIds":[)" + ids + "]}";
    const std::string entry = R"({"original_path":"/m/t.wav","file_name":"t.wav","title":")" + std::string(1000, 't') +
                              R"(","artist":"a","album":"","genre":"","duration_sec":1.0,"bpm":120.0,"camelot_key":"8A"})";
    std::string entries;
    while (entries.size() < 15 * 1024 * 1024) entries += (entries.empty() ? "" : ",") + entry;
    const std::string save = R"("cmd":"save_internal_playlist","args":{"playlist":{"version":1,"name":"Big",)"
                             R"("base_folder":"","saved_at":"t","entries":[)" + entries + "]}}";

    std::vector<double> waits_ms;
    double heavy_ms = 0.0;
    for (auto _ : state) {
      const auto began = Clock::now();
      std::atomic<bool> done{false};
      std::thread heavy_page([&] {
        int heavy_id = 1000000;
        for (int round = 0; round < kHeavyRounds; ++round) {
          call(heavy, heavy_id++, save);
          for (int i = 0; i < 3; ++i) call(heavy, heavy_id++, add);
          call(heavy, heavy_id++, R"("cmd":"list_saved_playlists","args":{})");
        }
        done = true;
      });
      int light_id = 2000000;
      auto next = Clock::now();
      while (!done.load()) {
        const auto sent = Clock::now();
        call(light, light_id++, R"("cmd":"set_deck_param","args":{"deck":0,"param":"ChannelFader","value":0.5})");
        waits_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        next += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(next);
      }
      heavy_page.join();
      heavy_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    }
    std::sort(waits_ms.begin(), waits_ms.end());
    const auto at = [&](double q) {
      return waits_ms[static_cast<size_t>(q * static_cast<double>(waits_ms.size() - 1))];
    };
    state.counters["writes"] = static_cast<double>(waits_ms.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = waits_ms.back();
    state.counters["heavy_ms"] = heavy_ms;
  }

  beast::error_code ignored;
  heavy.close(websocket::close_code::normal, ignored);
  light.close(websocket::close_code::normal, ignored);
  app.event_loop().post([&app] { app.quit_when_answered(std::chrono::milliseconds(1000)); });
  loop.join();
  built->reset();
  std::filesystem::remove_all(data);
}
BENCHMARK(BM_ParamLatencyUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
