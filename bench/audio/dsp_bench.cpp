// Cost of the render's DSP units per output frame at 48000 Hz in 256-frame blocks, with the
// number of allocations made while processing (must be 0): FX unit, sampler pads, limiter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audio/fx/fx_unit.h"
#include "audio/master_limiter.h"
#include "audio/sampler/pad_mix.h"
#include "audio/sampler/pad_synth.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

constexpr uint32_t kRate = 48000;
constexpr size_t kBlock = 256;

// The audio thread runs with denormals flushed to zero; so do the measurements.
void flush_denormals() {
#if defined(__SSE__)
  _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ | DAZ
#endif
}

// One second of noise that the blocks cycle through, so effects always see fresh signal.
struct NoiseSource {
  std::vector<float> left, right;
  size_t at = 0;
  explicit NoiseSource(float amplitude) : left(kRate), right(kRate) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    for (size_t i = 0; i < kRate; ++i) {
      left[i] = dist(rng);
      right[i] = dist(rng);
    }
  }
  void fill(float* l, float* r) {
    if (at + kBlock > left.size()) at = 0;
    std::memcpy(l, left.data() + at, kBlock * sizeof(float));
    std::memcpy(r, right.data() + at, kBlock * sizeof(float));
    at += kBlock;
  }
};

void report(benchmark::State& state, uint64_t allocs_before) {
  const uint64_t allocs = bench::allocation_count() - allocs_before;
  state.counters["allocs"] = static_cast<double>(allocs);
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlock),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

FxUnitSettings unit_with(std::array<uint8_t, kFxSlotCount> types) {
  FxUnitSettings s;
  s.enabled = true;
  s.wet_dry = 0.45f;
  s.beat_division = 0.5f;
  s.deck_mask = 1;
  for (size_t i = 0; i < kFxSlotCount; ++i) s.slots[i] = {types[i] != 0, types[i], 0.6f};
  return s;
}

// One unit on deck 0 with the given slot types, on noise.
void run_fx_unit(benchmark::State& state, std::array<uint8_t, kFxSlotCount> types) {
  flush_denormals();
  FxUnit unit = fx_unit_new(kRate);
  const FxUnitSettings settings = unit_with(types);
  const FxTiming timing = fx_timing(128.0, 0.25);
  NoiseSource source(0.5f);
  std::vector<float> l(kBlock), r(kBlock);
  const uint64_t allocs = bench::allocation_count();
  for (auto _ : state) {
    source.fill(l.data(), r.data());
    fx_unit_process(unit, 0, settings, timing, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
  }
  report(state, allocs);
}

// Reverb, echo and phaser in the slots: the render's heavy case.
void BM_FxUnitReverbEchoPhaser(benchmark::State& state) { run_fx_unit(state, {2, 1, 4}); }
BENCHMARK(BM_FxUnitReverbEchoPhaser);

// Each slot type alone (1 "Beat Echo" .. 8 "Spiral").
void BM_FxUnitOneSlot(benchmark::State& state) {
  state.SetLabel(std::string(fx_slot_type_name(static_cast<uint8_t>(state.range(0)))));
  run_fx_unit(state, {static_cast<uint8_t>(state.range(0)), 0, 0});
}
BENCHMARK(BM_FxUnitOneSlot)->DenseRange(1, 8);

// All sixteen synthesised pads looping at once into the master sum.
void BM_SamplerPads16Looping(benchmark::State& state) {
  flush_denormals();
  std::array<PadSlot, kPadCount> slots;
  std::vector<SynthesizedPad> pads = synthesize_sampler_pads();
  for (size_t i = 0; i < kPadCount; ++i) {
    pad_slot_load(slots[i], pads[i].sample);
    pad_slot_trigger(slots[i], 1.0f, /*looping=*/true);
  }
  std::vector<float> l(kBlock), r(kBlock);
  const uint64_t allocs = bench::allocation_count();
  for (auto _ : state) {
    std::memset(l.data(), 0, kBlock * sizeof(float));
    std::memset(r.data(), 0, kBlock * sizeof(float));
    sampler_pads_render(slots, 0.8f, kRate, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
  }
  report(state, allocs);
}
BENCHMARK(BM_SamplerPads16Looping);

// The limiter on loud noise, so that it is reducing all the time.
void BM_MasterLimiter(benchmark::State& state) {
  flush_denormals();
  MasterLimiter lim = master_limiter_new(kRate);
  NoiseSource source(2.0f);
  std::vector<float> l(kBlock), r(kBlock);
  const uint64_t allocs = bench::allocation_count();
  for (auto _ : state) {
    source.fill(l.data(), r.data());
    master_limiter_process(lim, true, l.data(), r.data(), kBlock);
    benchmark::DoNotOptimize(l.data());
  }
  report(state, allocs);
}
BENCHMARK(BM_MasterLimiter);

}  // namespace
}  // namespace qv
