// The whole render per 256-frame call at 48 kHz: everything on (four decks with key lock and
// stems, EQ and colour filter, both FX units with reverb, echo and phaser on every deck, 16
// looping pads, limiter, recording) and everything idle. Reports mean and p99 per call and the
// allocations made while rendering (must be 0).
#include <benchmark/benchmark.h>

#include "full_load.h"

namespace qv {
namespace {

void BM_RenderFullLoad(benchmark::State& state) { bench::run_render_calls(state, true, true); }
void BM_RenderIdle(benchmark::State& state) { bench::run_render_calls(state, false, true); }
BENCHMARK(BM_RenderFullLoad)->Unit(benchmark::kMicrosecond)->MinTime(3.0);
BENCHMARK(BM_RenderIdle)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace qv
