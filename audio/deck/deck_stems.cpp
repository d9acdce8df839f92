// The five-stem mix (audio thread; no allocation). The stems stay half floats; each read widens
// the eight halves around its frame, with one F16C instruction pair where the processor has it.
#include "audio/deck/deck_stems.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <immintrin.h>  // declares the F16C builtin used below

#include "audio/deck/deck_params.h"

namespace qv {
namespace {

// Probed once before main, so the audio thread never runs the probe.
const bool kHasF16c = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
}();

// The two ways of widening halves. Both are inlined into reader functions compiled for them:
// the F16C builtin is only ever expanded inside the functions with that target below.
struct WidenF16c {
  using Halves = short __attribute__((vector_size(16)));
  using Floats = float __attribute__((vector_size(16)));
  [[gnu::always_inline]] static inline void eight(const uint16_t* in, float* out) {
    Halves h;
    std::memcpy(&h, in, sizeof h);
    const Floats low = __builtin_ia32_vcvtph2ps(h);
    const Floats high = __builtin_ia32_vcvtph2ps(__builtin_shufflevector(h, h, 4, 5, 6, 7, 4, 5, 6, 7));
    std::memcpy(out, &low, sizeof low);
    std::memcpy(out + 4, &high, sizeof high);
  }
};

struct WidenPortable {
  [[gnu::always_inline]] static inline float one(uint16_t h) { return static_cast<float>(std::bit_cast<_Float16>(h)); }
  [[gnu::always_inline]] static inline void eight(const uint16_t* in, float* out) {
    for (size_t k = 0; k < 8; ++k) out[k] = one(in[k]);
  }
};

// A stem this quiet is left out of the sum (and out of the work).
bool audible(float gain) { return gain > 0.0005f; }

// The halves of frames i-1 .. i+2 (i inside the stem), each index clamped into the stem: read in
// place inside the stem, copied into `edge` at its ends.
[[gnu::always_inline]] inline const uint16_t* neighbour_halves(const StemView& stem, uint64_t i, uint16_t* edge) {
  if (i >= 1 && i + 2 < stem.frames) return stem.halves + 2 * (i - 1);
  const uint64_t last = stem.frames - 1;
  const uint64_t at[4] = {i == 0 ? 0 : i - 1, i, std::min(i + 1, last), std::min(i + 2, last)};
  for (size_t k = 0; k < 4; ++k) {
    edge[2 * k] = stem.halves[2 * at[k]];
    edge[2 * k + 1] = stem.halves[2 * at[k] + 1];
  }
  return edge;
}

template <class Widen>
[[gnu::always_inline]] inline StereoSample mix_read(const StemMixView& mix, double x) {
  StereoSample sum;
  if (!(x >= 0.0) || x >= static_cast<double>(mix.frames)) return sum;
  const double floor_x = std::floor(x);
  const uint64_t i = saturating_cast<uint64_t>(floor_x);
  const auto t = static_cast<float>(x - floor_x);
  for (size_t k = 0; k < kStemCount; ++k) {
    const float g = (*mix.gains)[k];
    const StemView& stem = (*mix.stems)[k];
    if (!audible(g) || i >= stem.frames) continue;
    uint16_t edge[8];
    float p[8];  // left, right of frames i-1 .. i+2
    Widen::eight(neighbour_halves(stem, i, edge), p);
    sum.left += catmull_rom(p[0], p[2], p[4], p[6], t) * g;
    sum.right += catmull_rom(p[1], p[3], p[5], p[7], t) * g;
  }
  return sum;
}

// The mono mix of `count` frames from `start` into `out`: four frames (eight halves) widened at a
// time inside a stem, frame by frame at its ends; frames outside a stem add nothing.
template <class Widen>
[[gnu::always_inline]] inline void mix_mono_run(const StemMixView& mix, int64_t start, size_t count, float* out) {
  std::fill_n(out, count, 0.0f);
  for (size_t k = 0; k < kStemCount; ++k) {
    const float g = (*mix.gains)[k];
    const StemView& stem = (*mix.stems)[k];
    if (!audible(g)) continue;
    const auto frames = static_cast<int64_t>(stem.frames);
    for (size_t j = 0; j < count; j += 4) {
      const int64_t at = start + static_cast<int64_t>(j);
      const size_t n = std::min<size_t>(4, count - j);
      uint16_t edge[8] = {};
      const uint16_t* halves = edge;
      if (at >= 0 && at + 4 <= frames) {
        halves = stem.halves + 2 * at;
      } else {
        for (size_t q = 0; q < n; ++q) {
          const int64_t f = at + static_cast<int64_t>(q);
          if (f >= 0 && f < frames) {
            edge[2 * q] = stem.halves[2 * f];
            edge[2 * q + 1] = stem.halves[2 * f + 1];
          }
        }
      }
      float p[8];
      Widen::eight(halves, p);
      for (size_t q = 0; q < n; ++q) out[j + q] += 0.5f * (p[2 * q] + p[2 * q + 1]) * g;
    }
  }
}

__attribute__((target("avx,f16c"))) StereoSample mix_read_f16c(const StemMixView& mix, double x) {
  return mix_read<WidenF16c>(mix, x);
}
StereoSample mix_read_portable(const StemMixView& mix, double x) { return mix_read<WidenPortable>(mix, x); }
__attribute__((target("avx,f16c"))) void mix_mono_run_f16c(const StemMixView& mix, int64_t start, size_t count,
                                                          float* out) {
  mix_mono_run<WidenF16c>(mix, start, count, out);
}
void mix_mono_run_portable(const StemMixView& mix, int64_t start, size_t count, float* out) {
  mix_mono_run<WidenPortable>(mix, start, count, out);
}

}  // namespace

StemViews stem_views(const StemSet* stems) {
  StemViews views{};
  if (stems == nullptr) return views;
  for (size_t i = 0; i < kStemCount; ++i) {
    const StemChannelPair& stem = stems->stems[i];
    views[i] = {stem.halves.data(), std::min<uint64_t>(stem.frames, stem.halves.size() / 2)};
  }
  return views;
}

void stems_update_gains(ToneState& tone, const ParamBlock& params, size_t deck, bool eq_mode,
                        const DeckFusion& fusion) {
  std::array<float, kStemCount> target{};
  if (eq_mode) {
    const float high = knob_gain(deck_value(params, deck, DeckParam::EqHigh));
    const float low = knob_gain(deck_value(params, deck, DeckParam::EqLow)) * fusion.bass_gain;
    target = {fusion.vocal_gain * high, knob_gain(deck_value(params, deck, DeckParam::EqMid)), low, low, high};
  } else {
    target = {deck_value(params, deck, DeckParam::StemVocalGain) * fusion.vocal_gain,
              deck_value(params, deck, DeckParam::StemInstGain),
              deck_value(params, deck, DeckParam::StemBassGain) * fusion.bass_gain,
              deck_value(params, deck, DeckParam::StemKickGain) * fusion.bass_gain,
              deck_value(params, deck, DeckParam::StemHiHatGain)};
  }
  constexpr std::array<DeckParam, kStemCount> kMutes{DeckParam::StemVocalMute, DeckParam::StemInstMute,
                                                     DeckParam::StemBassMute, DeckParam::StemKickMute,
                                                     DeckParam::StemHiHatMute};
  for (size_t i = 0; i < kStemCount; ++i) {
    const float t = deck_on(params, deck, kMutes[i]) ? 0.0f : target[i];
    // A gain that overflowed is no gain at all: it must not reach the smoothed state.
    tone.stem_gains[i] = smooth_towards(tone.stem_gains[i], std::isfinite(t) ? t : 0.0f, tone.gain_smoothing);
  }
}

bool stem_mix_applies(const ToneState& tone, bool stems_attached, bool eq_mode) {
  if (!stems_attached) return false;
  if (eq_mode) return true;
  for (float g : tone.stem_gains) {
    if (std::abs(g - 1.0f) > 0.002f) return true;
  }
  return false;
}

StemMixView stem_mix_view(const ToneState& tone, const StemViews& stems) {
  StemMixView mix{&stems, &tone.stem_gains, 0, kHasF16c};
  for (const StemView& stem : stems) mix.frames = std::max(mix.frames, stem.frames);
  return mix;
}

StereoSample resample_read(const StemMixView& mix, double position_frames) {
  return mix.f16c ? mix_read_f16c(mix, position_frames) : mix_read_portable(mix, position_frames);
}

void mono_run(const StemMixView& mix, int64_t start, size_t count, float* out) {
  if (mix.f16c) {
    mix_mono_run_f16c(mix, start, count, out);
  } else {
    mix_mono_run_portable(mix, start, count, out);
  }
}

}  // namespace qv
