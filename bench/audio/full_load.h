// The engine's full load for benchmarks: four decks playing 44.1 kHz tracks with key lock,
// sync and attached stems, EQ and colour filter on, both FX units on every deck with reverb,
// echo and phaser, all sixteen pads looping and a mix recording running.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/recording/wav_recorder.h"
#include "audio/render_state.h"
#include "audio/sampler/pad_synth.h"
#include "support/alloc_counter.h"

namespace qv::bench {

inline void fill_sine(std::vector<float>& l, std::vector<float>& r, uint64_t frames, uint32_t rate, double hz) {
  l.resize(frames);
  r.resize(frames);
  for (uint64_t i = 0; i < frames; ++i) {
    l[i] = r[i] = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
}

// A stem of a sine on both channels, kept as decks keep stems: in half floats (the compiler's
// binary16 conversion).
inline StemChannelPair sine_stem(uint64_t frames, uint32_t rate, double hz) {
  std::vector<float> mono;
  fill_sine(mono, mono, frames, rate, hz);
  StemChannelPair stem;
  stem.frames = frames;
  stem.sample_rate = rate;
  stem.halves.resize(2 * frames);
  for (uint64_t i = 0; i < frames; ++i) {
    stem.halves[2 * i] = stem.halves[2 * i + 1] = std::bit_cast<uint16_t>(static_cast<_Float16>(mono[i]));
  }
  return stem;
}

// Sends the load through `send` and sets the parameters; records into `recording` at `rate`
// (an empty path: no recording).
inline void set_up_full_load(ParamBlock& p, const std::function<void(RezoreCommand)>& send,
                             const std::filesystem::path& recording, uint32_t rate) {
  constexpr uint32_t kTrackRate = 44100;
  constexpr uint64_t kTrackFrames = 60 * kTrackRate;
  for (uint32_t d = 0; d < kDeckCount; ++d) {
    auto track = make_ref<DecodedAudio>();
    track->sample_rate = kTrackRate;
    track->frames = kTrackFrames;
    fill_sine(track->left, track->right, kTrackFrames, kTrackRate, 110.0 * (d + 1));
    auto grid = make_ref<BeatGrid>();
    grid->anchors.push_back({0, 0, 120.0 + d});
    send(make_load_track_command(d, 1, 1.0f, track, grid));
    auto stems = make_ref<StemSet>();
    stems->frames = kTrackFrames;
    stems->sample_rate = kTrackRate;
    for (size_t k = 0; k < kStemCount; ++k) {
      stems->stems[k] = sine_stem(kTrackFrames, kTrackRate, 55.0 * static_cast<double>(k + 1));
    }
    send(make_attach_stems_command(d, 1, stems));
    p.set_deck(d, DeckParam::Play, 1.0f);
    p.set_deck(d, DeckParam::KeyLockEnabled, 1.0f);
    p.set_deck(d, DeckParam::PitchSlider, 0.5f);
    p.set_deck(d, DeckParam::SyncEnabled, 1.0f);
    p.set_deck(d, DeckParam::EqHigh, 0.7f);
    p.set_deck(d, DeckParam::EqLow, 0.3f);
    p.set_deck(d, DeckParam::ColorFilter, d % 2 ? 0.4f : -0.4f);
    p.set_deck(d, DeckParam::StemVocalGain, 0.8f);
  }
  for (size_t u = 0; u < kFxUnitCount; ++u) {
    p.set_fx(u, FxParam::Enabled, 1.0f);
    p.set_fx(u, FxParam::DeckAssignMask, 15.0f);
    p.set_fx(u, FxParam::Slot1Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot1Type, 2.0f);  // Hall Reverb
    p.set_fx(u, FxParam::Slot2Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot2Type, 1.0f);  // Beat Echo
    p.set_fx(u, FxParam::Slot3Enabled, 1.0f);
    p.set_fx(u, FxParam::Slot3Type, 4.0f);  // Phaser
  }
  auto pads = synthesize_sampler_pads();
  for (uint32_t slot = 0; slot < kPadCount; ++slot) {
    send(make_load_sampler_pad_command(slot, pads[slot].sample));
    RezoreCommand trigger;
    trigger.kind = static_cast<uint8_t>(RezoreCommandKind::TriggerSamplerPad);
    trigger.target = slot;
    trigger.value = 0.5f;
    trigger.flag_a = 1;
    send(trigger);
  }
  if (recording.empty()) return;
  std::filesystem::remove(recording);
  if (auto writer = WavRecorder::create(recording, rate)) send(make_start_recording_command(*writer));
}

inline constexpr uint32_t kRenderRate = 48000;
inline constexpr size_t kRenderCallFrames = 256;

// A render state at 48 kHz, idle or under the full load above.
struct RenderRig {
  RezoreCommandRing::Producer commands;
  RenderState state;
  std::filesystem::path recording;

  explicit RenderRig(bool full) {
    auto [producer, consumer] = RezoreCommandRing::make();
    auto [writer, reader] = TelemetryBuffer::make();
    commands = std::move(producer);
    state = rezore_new(kRenderRate, 2, make_param_block(), std::move(consumer), std::move(writer));
    if (!full) return;
    recording = std::filesystem::temp_directory_path() / "quorvane-bench-render.wav";
    set_up_full_load(*state.params, [&](RezoreCommand c) { commands.push(c); }, recording, kRenderRate);
  }
  ~RenderRig() {
    state.recorder.finish();
    WavRecorder::wait_all_finished();
    if (!recording.empty()) std::filesystem::remove(recording);
  }
};

// Renders 256-frame calls for as long as the benchmark runs and reports the mean and p99 per
// call, the p99 as a share of the call's real-time budget and, when `count_allocations`, the
// allocations made while rendering (the counter sees every thread, so a benchmark with other
// busy threads leaves it out).
inline void run_render_calls(benchmark::State& state, bool full, bool count_allocations) {
  RenderRig rig(full);
  std::vector<float> out(kRenderCallFrames * 2);
  rezore_render(rig.state, out.data(), out.size());  // applies the set-up commands
  // The counter sees every thread: let the recorder's writer thread finish starting up first.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<double> call_us;
  call_us.reserve(1 << 20);
  uint64_t allocs = 0;
  for (auto _ : state) {
    const uint64_t before = allocation_count();
    const auto t0 = std::chrono::steady_clock::now();
    rezore_render(rig.state, out.data(), out.size());
    const auto t1 = std::chrono::steady_clock::now();
    allocs += allocation_count() - before;
    if (call_us.size() < call_us.capacity()) call_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(call_us.begin(), call_us.end());
  double sum = 0;
  for (double v : call_us) sum += v;
  state.counters["mean_us"] = sum / static_cast<double>(call_us.size());
  state.counters["p99_us"] = call_us[call_us.size() * 99 / 100];
  state.counters["budget_pct"] =
      100.0 * call_us[call_us.size() * 99 / 100] / (1e6 * kRenderCallFrames / kRenderRate);
  if (count_allocations) {
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  }
}

}  // namespace qv::bench
