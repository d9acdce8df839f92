// Cost of the commands the pages send many times a second (a parameter write, a seek, a pad):
// one matched invocation through the command table, argument decoding and the parameter store
// or ring push included. Reports ns per command and heap allocations per command; the
// invocations themselves are built outside the timed part, as the bridge builds them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/command_table.h"
#include "audio/rezore.h"
#include "support/resting_engine.h"
#include "support/alloc_counter.h"

namespace {

constexpr size_t kBatch = 1024;  // well below the ring's 4096: the batch never finds it full

struct Sent {
  const char* command;
  const char* args;
};
const Sent kCommands[] = {
    {"set_deck_param", R"({"deck":1,"param":"ChannelFader","value":0.5})"},
    {"deck_seek", R"({"deck":0,"targetFrame":96000})"},
    {"trigger_sampler_pad", R"({"slotIndex":3,"velocity":0.8,"looping":false})"},
};

void BM_DeckCommandDispatch(benchmark::State& state) {
  const Sent& sent = kCommands[state.range(0)];
  state.SetLabel(sent.command);
  qv::AppHandle app(qv::AppServices{});
  app.manage(std::make_shared<qv::AppState>(qv::starting_init_progress()));
  std::shared_ptr<qv::AudioRezore> engine = qv::bench::resting_engine(0);
  app.state()->audio_rezore.set(engine);
  const qv::json::Value args = *qv::json::parse(sent.args);

  size_t errors = 0;
  uint64_t allocations = 0;
  uint64_t commands = 0;
  double seconds = 0.0;
  std::vector<std::unique_ptr<qv::Invocation>> batch(kBatch);
  for (auto _ : state) {
    for (auto& invocation : batch) {
      invocation = std::make_unique<qv::Invocation>(qv::Invocation{
          sent.command, args, qv::Reply([&errors](qv::CommandAnswer a) { errors += a.is_error() ? 1 : 0; })});
    }
    const uint64_t allocations_before = qv::bench::allocation_count();
    const auto start = std::chrono::steady_clock::now();
    for (auto& invocation : batch) qv::invoke_command_matcher(qv::command_table(), app, invocation);
    const auto end = std::chrono::steady_clock::now();
    allocations += qv::bench::allocation_count() - allocations_before;
    commands += kBatch;
    const double batch_seconds = std::chrono::duration<double>(end - start).count();
    seconds += batch_seconds;
    state.SetIterationTime(batch_seconds);
    engine->render_slot->with_resting_state([](qv::RenderState& s) { qv::rezore_drain_commands(s); });
  }
  state.SetItemsProcessed(static_cast<int64_t>(commands));
  state.counters["ns_per_command"] = seconds * 1e9 / static_cast<double>(commands);
  state.counters["allocs_per_command"] = static_cast<double>(allocations) / static_cast<double>(commands);
  state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_DeckCommandDispatch)->DenseRange(0, 2)->UseManualTime();

}  // namespace
