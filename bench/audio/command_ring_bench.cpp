// Command ring throughput and the latency of a send through the producer mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "audio/command_ring.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

// The running number passed as the frame makes each command different; fields not set here keep
// their defaults.
RezoreCommand seek(uint64_t frame) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::Seek);
  c.payload_a = frame;
  return c;
}

// One producer (the benchmark thread) and one consumer thread; a push+pop pair per item.
void BM_CommandRingPushPop(benchmark::State& state) {
  auto [producer, consumer] = RezoreCommandRing::make();
  std::atomic<uint64_t> popped{0};
  std::atomic<bool> stop{false};
  // The consumer half moves into this thread, so each end of the ring has a single user.
  std::thread drainer([&, c = std::move(consumer)]() mutable {
    RezoreCommand out;
    uint64_t n = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      while (c.pop(out)) ++n;
      // Published once per emptied ring, not per item, which keeps writes to the shared counter
      // out of the inner loop. The release pairs with the acquire in the wait below.
      popped.store(n, std::memory_order_release);
    }
  });
  uint64_t pushed = 0;
  const uint64_t allocs_before = bench::allocation_count();
  for (auto _ : state) {
    // A refused push is tried again with the same number, so the count covers accepted commands
    // only.
    while (!producer.push(seek(pushed))) {
    }
    ++pushed;
  }
  // Must come before the stop flag: the drainer leaves as soon as it sees that flag, and commands
  // still in the ring would never be counted.
  while (popped.load(std::memory_order_acquire) < pushed) {
  }
  const uint64_t allocs = bench::allocation_count() - allocs_before;
  stop = true;
  drainer.join();
  // Shown as an average over the iterations: 3 allocations in 1000 pushes would read 0.003.
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(static_cast<int64_t>(pushed));
}
BENCHMARK(BM_CommandRingPushPop);

// Three threads send through CommandSender (one mutex) while one thread drains like the
// render would; reports the p50 and p99 latency of one send.
void BM_CommandSendContended(benchmark::State& state) {
  constexpr int kProducers = 3;
  constexpr int kSendsPerProducer = 20000;
  // Each producer writes to its own row, sized in advance, so recording a latency needs neither a
  // lock nor an allocation. The rows are overwritten in each iteration and therefore copied out at
  // its end.
  std::vector<std::vector<double>> latencies(kProducers, std::vector<double>(kSendsPerProducer));
  std::vector<double> all;
  all.reserve(static_cast<size_t>(kProducers) * kSendsPerProducer);
  uint64_t allocs_total = 0;
  uint64_t sends_total = 0;

  for (auto _ : state) {
    auto [producer, consumer] = RezoreCommandRing::make();
    CommandSender sender(std::move(producer));
    std::atomic<bool> stop{false};
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::thread drainer([&, c = std::move(consumer)]() mutable {
      RezoreCommand out;
      while (!stop.load(std::memory_order_relaxed)) {
        while (c.pop(out)) {
        }
      }
    });
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      producers.emplace_back([&, p] {
        // Producers report in and spin until released. They start together, and creating the
        // threads stays outside the allocation count.
        ++ready;
        while (!go.load(std::memory_order_acquire)) {
        }
        auto& mine = latencies[static_cast<size_t>(p)];
        for (int i = 0; i < kSendsPerProducer; ++i) {
          const auto t0 = std::chrono::steady_clock::now();
          // The clock runs across refused sends, so a latency includes any time spent waiting for
          // the ring to accept the command.
          while (!sender.send(seek(static_cast<uint64_t>(i))).ok()) {
          }
          const auto t1 = std::chrono::steady_clock::now();
          mine[static_cast<size_t>(i)] = std::chrono::duration<double, std::nano>(t1 - t0).count();
        }
      });
    }
    while (ready < kProducers) {
    }
    const uint64_t allocs_before = bench::allocation_count();
    go.store(true, std::memory_order_release);
    for (auto& t : producers) t.join();
    allocs_total += bench::allocation_count() - allocs_before;
    sends_total += static_cast<uint64_t>(kProducers) * kSendsPerProducer;
    // The drainer may stop only after the producers are joined; otherwise one could spin for ever
    // on a ring that nobody empties.
    stop = true;
    drainer.join();
    for (const auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
  }
  std::sort(all.begin(), all.end());
  // 20 iterations of 60,000 sends give 1,200,000 samples, so the median is at index 600,000 and
  // p99 at 1,188,000.
  state.counters["p50_ns"] = all[all.size() / 2];
  state.counters["p99_ns"] = all[all.size() * 99 / 100];
  state.counters["allocs"] = static_cast<double>(allocs_total) / static_cast<double>(sends_total);
  state.SetItemsProcessed(static_cast<int64_t>(sends_total));
}
// Real time is used because this thread spends most of an iteration waiting in joins.
BENCHMARK(BM_CommandSendContended)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace
}  // namespace qv
