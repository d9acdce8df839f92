// A page's parameter writes while one client loads the program through three connections: each
// sends ~9 MB requests back to back (megabytes of numbers no command reads, a playlist, a track
// title) and one of them a ~16 MiB QuorScript, round after round; the other page sends
// set_deck_param every 5 ms and times each answer. Reports p50, p99 and the largest wait in
// milliseconds, through the whole shell, beside how long the heavy rounds took: a write that
// waited behind them would wait about as long.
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

// Each connection sends its large request this many times and the first one adds a script per
// round, so one pass carries 4 * 3 + 4 = 16 heavy requests.
constexpr int kHeavyRounds = 4;
// 9,437,184 bytes. This is a lower bound for the filler: the loops that build it stop at the first
// length not below it, and the JSON around it comes on top.
constexpr size_t kLargeBytes = 9u << 20;
// The 1024 bytes left out make room for the JSON around the script and its last command, so the
// whole message stays just under 16 MiB.
constexpr size_t kScriptBytes = (16u << 20) - 1024;

// Sends one request and reads on, past telemetry, to its answer's text.
std::string call(Page& ws, int id, const std::string& cmd_and_args) {
  // The buffer points into a temporary string. That holds only because this write is synchronous
  // and returns before the temporary is destroyed at the end of the statement.
  ws.write(asio::buffer("{\"id\":" + std::to_string(id) + "," + cmd_and_args + "}"));
  // The comma belongs to the prefix: without it, a wait for id 1 would also accept the answer to
  // id 12. The match also needs the answer to begin with its id.
  const std::string prefix = "{\"id\":" + std::to_string(id) + ",";
  beast::flat_buffer buffer;
  for (;;) {
    ws.read(buffer);
    std::string text = beast::buffers_to_string(buffer.data());
    // A read appends to the buffer, so each message must be consumed or the next text would start
    // with the old one and never match.
    buffer.consume(buffer.size());
    // Any other message is dropped for good, so a connection can have just one request open at a
    // time. If the connection fails, the read throws instead of returning an empty answer.
    if (text.starts_with(prefix)) return text;
  }
}

// The three connections' requests, one kind each.
std::vector<std::string> large_requests(const std::string& track) {
  // Each step adds five bytes and leaves a trailing comma. The last number is added without one,
  // which keeps the array valid JSON.
  std::string numbers;
  while (numbers.size() < kLargeBytes) numbers += "0.25,";
  numbers += "0.25";
  // With its 1000-character title an entry takes a little over 1,100 bytes, so the playlist gets
  // roughly 8,200 of them.
  const std::string entry = R"({"original_path":"/m/t.wav","file_name":"t.wav","title":")" + std::string(1000, 't') +
                            R"(","artist":"a","album":"","genre":"","duration_sec":1.0,"bpm":120.0,"camelot_key":"8A"})";
  std::string entries = entry;
  while (entries.size() < kLargeBytes) entries += "," + entry;
  // The order matters: request c goes out on heavy connection c, and connection 0 also sends the
  // script. The track id is inserted without quotes, so it must be the text of a number.
  return {
      R"("cmd":"set_global_param","args":{"param":"MasterVolume","value":0.85,"pad":[)" + numbers + "]}",
      R"("cmd":"save_internal_playlist","args":{"playlist":{"version":1,"name":"Big","base_folder":"",)"
      R"("saved_at":"t","entries":[)" + entries + "]}}",
      R"("cmd":"update_track_metadata","args":{"trackId":)" + track + R"(,"title":")" + std::string(kLargeBytes, 'T') +
          R"(","artist":"A","album":"","genre":"","bpm":120.0,"camelotKey":"8A"})",
  };
}

void BM_ParamLatencyUnderLoad(benchmark::State& state) {
  const std::filesystem::path data = std::filesystem::temp_directory_path() / "quorvane-bench-param-load";
  // Clears what an interrupted run may have left, so the program starts on an empty data
  // directory.
  std::filesystem::remove_all(data);
  auto built = qv::bench::build_headless_app(data);
  if (!built.ok()) {
    state.SkipWithError(built.error().c_str());
    return;
  }
  qv::Application& app = **built;
  // The program's event loop needs a thread of its own, since this one blocks on socket calls. It
  // borrows the application, which must therefore outlive the join at the end.
  std::thread loop([&app] { app.run_event_loop(); });

  // No thread runs this context: every socket call here is synchronous and needs no handler, so
  // the four connections can share it.
  asio::io_context io;
  Page light(io);
  std::vector<std::unique_ptr<Page>> heavy;
  for (int i = 0; i < 3; ++i) heavy.push_back(std::make_unique<Page>(io));
  qv::bench::open_bench_page(light, app);
  for (auto& page : heavy) qv::bench::open_bench_page(*page, app);
  int id = 1;
  const auto deadline = Clock::now() + std::chrono::minutes(3);
  // Asks every 50 ms until start-up has finished. A timeout only leaves the loop; the search that
  // follows decides whether the measurement can go ahead.
  while (call(light, id++, R"("cmd":"get_init_progress","args":{})").find("\"ready\":true") == std::string::npos) {
    if (Clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto found = qv::json::parse(call(light, id++, R"("cmd":"search_tracks","args":{"filter":{"query":"",)"
                                                 R"("stems_only":false,"harmonic_only":false,"limit":1}})"));
  if (!found || !found->find("ok") || found->find("ok")->items().empty()) {
    // There is no return here, because the shutdown below still has to run: destroying the loop
    // thread unjoined would terminate the process.
    state.SkipWithError("the library did not get ready with a track");
  } else {
    const std::string track = std::to_string(found->find("ok")->items()[0].find("id")->as_u64());
    const std::vector<std::string> requests = large_requests(track);
    const std::string script = R"("cmd":"run_quorscript","args":{"script":")" + std::string(kScriptBytes, '&') +
                               R"(deck 1 play"}})";

    std::vector<double> waits_ms;
    double heavy_ms = 0.0;
    for (auto _ : state) {
      const auto began = Clock::now();
      std::atomic<int> done{0};
      std::vector<std::thread> senders;
      for (size_t c = 0; c < heavy.size(); ++c) {
        // The index is captured by value because the loop goes on changing it. The rest is
        // captured by reference and stays valid because the senders are joined within the same
        // pass.
        senders.emplace_back([&, c] {
          // Gives each connection its own id range, starting at 1000000, 2000000 and 3000000, all
          // clear of the light page's 9000000.
          int heavy_id = 1000000 * static_cast<int>(c + 1);
          for (int round = 0; round < kHeavyRounds; ++round) {
            call(*heavy[c], heavy_id++, requests[c]);
            if (c == 0) call(*heavy[c], heavy_id++, script);
          }
          ++done;
        });
      }
      int light_id = 9000000;
      auto next = Clock::now();
      while (done.load() < static_cast<int>(heavy.size())) {
        const auto sent = Clock::now();
        call(light, light_id++, R"("cmd":"set_deck_param","args":{"deck":0,"param":"ChannelFader","value":0.5})");
        waits_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        // The schedule moves in fixed steps from the start, not from the last answer. After a 12
        // ms wait on the first write, the marks at 5 and 10 ms have passed, so the next writes go
        // out at once until the schedule is caught up.
        next += std::chrono::milliseconds(5);
        std::this_thread::sleep_until(next);
      }
      for (std::thread& t : senders) t.join();
      heavy_ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    }
    std::sort(waits_ms.begin(), waits_ms.end());
    const auto at = [&](double q) {
      // Rounds down to an existing sample: with 1000 waits, q = 0.99 gives 989.01 and so index 989
      // of the sorted list.
      return waits_ms[static_cast<size_t>(q * static_cast<double>(waits_ms.size() - 1))];
    };
    state.counters["writes"] = static_cast<double>(waits_ms.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = waits_ms.back();
    state.counters["heavy_ms"] = heavy_ms;
  }

  beast::error_code ignored;
  light.close(websocket::close_code::normal, ignored);
  for (auto& page : heavy) page->close(websocket::close_code::normal, ignored);
  // The quit is posted so that it runs on the event loop's own thread. Only after the join is the
  // application destroyed, and only then is its data directory removed.
  app.event_loop().post([&app] { app.quit_when_answered(std::chrono::milliseconds(1000)); });
  loop.join();
  built->reset();
  std::filesystem::remove_all(data);
}
// One iteration already holds all the heavy rounds, and the percentiles are taken over the many
// light writes inside it.
BENCHMARK(BM_ParamLatencyUnderLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
