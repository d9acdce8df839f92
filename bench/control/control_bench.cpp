// The controllers' hot paths: one button action parsed and run, and one continuous MIDI
// message through the callback (rule scan, target parse, takeover, one store) with 7 and with
// 500 rules, with the allocations each makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "control/midi_dispatch.h"
#include "control/quorscript.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

// Takes every command and drops it, as a ring with a fast consumer would.
class DroppingSink final : public EngineCommandSink {
 public:
  Status send(const RezoreCommand&) override { return {}; }
};

EngineLink bench_engine() { return EngineLink{make_param_block(), std::make_shared<DroppingSink>()}; }

void BM_QuorScriptAction(benchmark::State& state) {
  const EngineLink engine = bench_engine();
  QuorScriptVariables vars;
  const uint64_t allocs_before = bench::allocation_count();
  for (auto _ : state) {
    Result<std::string> status = run_quorscript_action(vars, "deck 1 play_pause", engine);
    benchmark::DoNotOptimize(status);
  }
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(bench::allocation_count() - allocs_before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QuorScriptAction);

// The same action as a mapped button runs it: no status text is built.
void BM_QuorScriptActionQuiet(benchmark::State& state) {
  const EngineLink engine = bench_engine();
  QuorScriptVariables vars;
  const uint64_t allocs_before = bench::allocation_count();
  for (auto _ : state) benchmark::DoNotOptimize(run_quorscript_quietly(vars, "deck 1 play_pause", engine));
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(bench::allocation_count() - allocs_before),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_QuorScriptActionQuiet);

// A fader message matching the last rule of the list, so every rule is scanned; reports the
// p50 and p99 of single messages in ns.
void BM_MidiDispatch(benchmark::State& state) {
  const size_t rule_count = static_cast<size_t>(state.range(0));
  MidiCallbackState connection;
  connection.rules = std::make_shared<MappingRules>();
  connection.last_message = std::make_shared<LastMidiMessage>();
  connection.engine = bench_engine();
  std::vector<MidiMappingRule> rules = default_midi_mapping();
  for (size_t i = rules.size(); i < rule_count; ++i) {
    rules.push_back({static_cast<uint8_t>(i % 16), 0x90, static_cast<uint8_t>(i % 128), "deck 2 cue", false});
  }
  rules.resize(rule_count);
  rules.back() = {3, 0xB0, 19, "deck 1 fader", true};
  connection.rules->list = std::move(rules);
  connection.engine.params->set(deck_element(0, DeckParam::ChannelFader), 0.5f);

  constexpr size_t kSamples = 20000;
  std::vector<double> ns;
  ns.reserve(kSamples);
  uint8_t value[3] = {0xB3, 19, 64};
  const uint64_t allocs_before = bench::allocation_count();
  uint64_t messages = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < kSamples; ++i) {
      value[2] = static_cast<uint8_t>(54 + (i % 20));  // a slow sweep around the fader's value
      const auto t0 = std::chrono::steady_clock::now();
      midi_input_callback(connection, value);
      const auto t1 = std::chrono::steady_clock::now();
      ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    messages += kSamples;
  }
  const uint64_t allocs = bench::allocation_count() - allocs_before;
  std::sort(ns.begin(), ns.end());
  state.counters["p50_ns"] = ns[ns.size() / 2];
  state.counters["p99_ns"] = ns[ns.size() * 99 / 100];
  state.counters["allocs_per_msg"] = static_cast<double>(allocs) / static_cast<double>(messages);
}
BENCHMARK(BM_MidiDispatch)->Arg(7)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
