// Cost of one deck per output frame at 48 kHz on a 44.1 kHz track: plain read, key lock at
// +8 %, five stems with one muted, and key lock at +8 % over five stems with the vocal at 0.8.
// Each reports the allocations made while rendering (must be 0).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/deck/deck.h"
#include "audio/deck/deck_jumps.h"
#include "audio/deck/deck_render.h"
#include "audio/param_block.h"
#include "full_load.h"
#include "support/alloc_counter.h"

namespace qv {
namespace {

constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kTrackRate = 44100;
constexpr uint64_t kTrackFrames = 30 * kTrackRate;
constexpr size_t kBlockFrames = 256;

// Writes the same sine to both channels at an amplitude of 0.3, over the full 1,323,000 frames of
// the track.
void fill(std::vector<float>& l, std::vector<float>& r, double hz) {
  l.resize(kTrackFrames);
  r.resize(kTrackFrames);
  for (uint64_t i = 0; i < kTrackFrames; ++i) {
    l[i] = r[i] = 0.3f * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kTrackRate));
  }
}

enum class Mode { Plain, KeyLock, Stems, KeyLockStems };

// Does all its set-up before the loop, so that only rendering is timed and counted. The mode
// decides two things independently: whether stems are attached and whether key lock is on.
void run_deck(benchmark::State& state, Mode mode) {
  auto params = make_param_block();
  DeckState deck = deck_new(0, kOutputRate);
  auto track = make_ref<DecodedAudio>();
  track->sample_rate = kTrackRate;
  track->frames = kTrackFrames;
  fill(track->left, track->right, 440.0);
  auto grid = make_ref<BeatGrid>();
  grid->anchors.push_back({0, 0, 124.0});
  deck_load_track(deck, track, grid, 1.0f);
  const bool key_lock = mode == Mode::KeyLock || mode == Mode::KeyLockStems;
  if (mode == Mode::Stems || mode == Mode::KeyLockStems) {
    auto stems = make_ref<StemSet>();
    stems->frames = kTrackFrames;
    stems->sample_rate = kTrackRate;
    for (size_t k = 0; k < kStemCount; ++k) {
      // Gives each stem its own pitch, a multiple of 110 Hz: 110, 220, 330 and so on.
      stems->stems[k] = bench::sine_stem(kTrackFrames, kTrackRate, 110.0 * static_cast<double>(k + 1));
    }
    deck.stems = stems;
    if (mode == Mode::Stems) {
      params->set_deck(0, DeckParam::StemVocalMute, 1.0f);
    } else {
      params->set_deck(0, DeckParam::StemVocalGain, 0.8f);
    }
  }
  params->set_deck(0, DeckParam::Play, 1.0f);
  params->set_deck(0, DeckParam::KeyLockEnabled, key_lock ? 1.0f : 0.0f);
  // A full slider is the +8 % case, which reads 0.91875 * 1.08 = 0.99225 track frames per output
  // frame. The other modes stay at normal speed.
  params->set_deck(0, DeckParam::PitchSlider, key_lock ? 1.0f : 0.0f);
  params->set_deck(0, DeckParam::EqHigh, 0.7f);
  params->set_deck(0, DeckParam::ColorFilter, -0.3f);

  // One allocation holds the four output channels back to back, at offsets 0, 256, 512 and 768. It
  // is made before the count is read.
  std::vector<float> buffers(4 * kBlockFrames);
  const DeckBlockOutput out{&buffers[0], &buffers[kBlockFrames], &buffers[2 * kBlockFrames],
                            &buffers[3 * kBlockFrames]};
  const DeckCallInputs inputs;
  const uint64_t allocs_before = bench::allocation_count();
  for (auto _ : state) {
    deck_meters_reset(deck);
    deck_render_block(deck, *params, inputs, out, kBlockFrames);
    benchmark::DoNotOptimize(buffers.data());
    // Jumps back two seconds before the end, past frame 1,234,800. A block advances by about 254
    // track frames at most, so the deck never runs out of audio and no block measures silence.
    if (deck.position > static_cast<double>(kTrackFrames - 2 * kTrackRate)) deck_jump_to(deck, 0.0);
  }
  state.counters["allocs"] = static_cast<double>(bench::allocation_count() - allocs_before);
  // Seconds per output frame (shown in ns).
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * kBlockFrames),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DeckPlain(benchmark::State& state) { run_deck(state, Mode::Plain); }
void BM_DeckKeyLock(benchmark::State& state) { run_deck(state, Mode::KeyLock); }
void BM_DeckStems(benchmark::State& state) { run_deck(state, Mode::Stems); }
void BM_DeckKeyLockStems(benchmark::State& state) { run_deck(state, Mode::KeyLockStems); }

BENCHMARK(BM_DeckPlain);
BENCHMARK(BM_DeckKeyLock);
BENCHMARK(BM_DeckStems);
BENCHMARK(BM_DeckKeyLockStems);

}  // namespace
}  // namespace qv
