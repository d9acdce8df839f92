// The bridge's parse of one large command message (its parse thread): time per message and
// the heap bytes the parsed value costs per JSON value in it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "common/json.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

// A command message of about `bytes` bytes whose arguments hold a list of small track-like
// records, the shape of the largest messages a page sends (playlists, checkpoints).
std::string command_message(size_t bytes) {
  std::string text = R"({"id":1,"cmd":"save_session_checkpoint","args":{"entries":[)";
  for (size_t i = 0; text.size() + 100 < bytes; ++i) {
    if (i) text += ',';
    const std::string n = std::to_string(i);
    text += R"({"trackId":)" + n + R"(,"title":"Track )" + n + R"(","bpm":124.5,"cues":[1024,-2048,0.25],"played":true})";
  }
  text += "]}}";
  return text;
}

size_t count_values(const json::Value& v) {
  size_t n = 1;
  for (const json::Value& item : v.items()) n += count_values(item);
  for (const json::Member& m : v.members()) n += count_values(m.value);
  return n;
}

void BM_ParseMessage(benchmark::State& state) {
  const std::string text = command_message(static_cast<size_t>(state.range(0)) * 1024 * 1024);
  size_t values = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    const uint64_t before = bench::allocated_bytes();
    Result<json::Value> parsed = json::parse(text);
    bytes = bench::allocated_bytes() - before;
    if (!parsed) state.SkipWithError(parsed.error().c_str());
    values = count_values(*parsed);
    benchmark::DoNotOptimize(parsed);
  }
  state.counters["values"] = static_cast<double>(values);
  state.counters["bytes_per_value"] = static_cast<double>(bytes) / static_cast<double>(values);
  state.counters["heap_per_message_byte"] = static_cast<double>(bytes) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParseMessage)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
