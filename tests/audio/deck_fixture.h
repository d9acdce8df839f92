// Test helpers for the deck: synthetic tracks (sine, constant, ramp), beat grids, a deck with
// its parameter block rendered into plain vectors, and a Goertzel probe to measure frequency
// and level in what the deck plays.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/deck/deck.h"
#include "audio/deck/deck_render.h"
#include "audio/param_block.h"
#include "audio/shared_data.h"

namespace qv::test {

// The output rate the deck tests render at (a rig's default).
inline constexpr uint32_t kRate = 48000;

inline Ref<DecodedAudio> track_from(uint32_t rate, uint64_t frames, const std::function<float(uint64_t)>& sample) {
  auto t = make_ref<DecodedAudio>();
  t->sample_rate = rate;
  t->frames = frames;
  t->left.resize(frames);
  t->right.resize(frames);
  for (uint64_t i = 0; i < frames; ++i) t->left[i] = t->right[i] = sample(i);
  return t;
}

inline float sine_at(double hz, uint32_t rate, uint64_t i, float amplitude = 0.5f) {
  return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
}

inline Ref<DecodedAudio> sine_track(double hz, uint32_t rate, uint64_t frames, float amplitude = 0.5f) {
  return track_from(rate, frames, [=](uint64_t i) { return sine_at(hz, rate, i, amplitude); });
}

inline Ref<DecodedAudio> constant_track(float value, uint32_t rate, uint64_t frames) {
  return track_from(rate, frames, [=](uint64_t) { return value; });
}

inline Ref<BeatGrid> grid_of(std::initializer_list<GridAnchor> anchors) {
  auto g = make_ref<BeatGrid>();
  g->anchors = anchors;
  return g;
}

// The IEEE binary16 conversions of the compiler (round to nearest even when narrowing).
inline uint16_t to_half(float x) { return std::bit_cast<uint16_t>(static_cast<_Float16>(x)); }
inline float from_half(uint16_t h) { return static_cast<float>(std::bit_cast<_Float16>(h)); }

// A stem as decks keep it: its two channels rounded to interleaved half floats.
inline StemChannelPair half_stem(const std::vector<float>& left, const std::vector<float>& right, uint32_t rate) {
  StemChannelPair stem;
  stem.frames = std::min(left.size(), right.size());
  stem.sample_rate = rate;
  stem.halves.resize(2 * stem.frames);
  for (size_t i = 0; i < stem.frames; ++i) {
    stem.halves[2 * i] = to_half(left[i]);
    stem.halves[2 * i + 1] = to_half(right[i]);
  }
  return stem;
}

// A short song split into its five stems, with the track that is their sum, at 120 BPM: a
// steady `vocal_hz` tone for the vocal, chords that change every two seconds, a bass line, a
// kick on every beat and a hi-hat between them.
struct StemmedSong {
  Ref<DecodedAudio> track;
  Ref<StemSet> stems;
};

inline StemmedSong stemmed_song(uint32_t rate, double seconds, double vocal_hz = 1000.0) {
  const auto frames = static_cast<uint64_t>(seconds * rate);
  StemmedSong song{make_ref<DecodedAudio>(), make_ref<StemSet>()};
  song.stems->frames = frames;
  song.stems->sample_rate = rate;
  uint32_t noise = 4242;
  std::vector<float> mono(frames);
  for (size_t k = 0; k < kStemCount; ++k) {
    for (uint64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      const bool second_chord = static_cast<int>(t / 2.0) % 2 == 1;
      const double beat = std::fmod(t, 0.5);
      const double off_beat = std::fmod(t + 0.25, 0.5);
      double x = 0.0;
      switch (static_cast<StemIndex>(k)) {
        case StemIndex::Vocal:
          x = 0.25 * std::sin(2.0 * std::numbers::pi * vocal_hz * t);
          break;
        case StemIndex::Instrumental:
          for (double ratio : {1.0, 1.26, 1.5}) {
            x += 0.06 * std::sin(2.0 * std::numbers::pi * (second_chord ? 246.94 : 220.0) * ratio * t);
          }
          break;
        case StemIndex::Bass:
          x = 0.2 * std::sin(2.0 * std::numbers::pi * (second_chord ? 61.74 : 55.0) * t);
          break;
        case StemIndex::Kick:
          x = 0.5 * std::exp(-beat * 25.0) *
              std::sin(2.0 * std::numbers::pi * (50.0 + 100.0 * std::exp(-beat * 40.0)) * beat);
          break;
        case StemIndex::HiHat:
          noise = noise * 1664525u + 1013904223u;
          x = 0.1 * std::exp(-off_beat * 80.0) * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
          break;
      }
      mono[i] = static_cast<float>(x);
    }
    song.stems->stems[k] = half_stem(mono, mono, rate);
  }
  // The track is the sum of the stems as kept, in stem order, as the deck's stem mix adds them.
  song.track = track_from(rate, frames, [&](uint64_t i) {
    float sum = 0.0f;
    for (const StemChannelPair& stem : song.stems->stems) sum += from_half(stem.halves[2 * i]);
    return sum;
  });
  return song;
}

// A deck of its own parameter block, rendering into vectors.
struct DeckRig {
  std::shared_ptr<ParamBlock> params = make_param_block();
  DeckState deck;
  std::vector<float> post_l, post_r, pre_l, pre_r;
  DeckCallInputs inputs;

  explicit DeckRig(uint32_t output_rate = kRate, size_t index = 0) : deck(deck_new(index, output_rate)) {}

  void load(Ref<DecodedAudio> track, Ref<BeatGrid> grid = make_ref<BeatGrid>(), float gain = 1.0f) {
    deck_load_track(deck, std::move(track), std::move(grid), gain);
  }
  void set(DeckParam p, float v) { params->set_deck(deck.deck_index, p, v); }
  float get(DeckParam p) const { return params->deck(deck.deck_index, p); }

  // Renders `frames` frames, in blocks of 256 like the render, into the vectors (replacing them).
  void render(size_t frames) {
    post_l.assign(frames, 0.0f);
    post_r.assign(frames, 0.0f);
    pre_l.assign(frames, 0.0f);
    pre_r.assign(frames, 0.0f);
    for (size_t at = 0; at < frames; at += 256) {
      const size_t n = std::min<size_t>(256, frames - at);
      deck_render_block(deck, *params, inputs, {&post_l[at], &post_r[at], &pre_l[at], &pre_r[at]}, n);
    }
  }
};

// Amplitude of the component at `hz` in `x[from, from + count)`, Hann-windowed Goertzel
// (a full-scale sine of amplitude A reads about A).
inline double goertzel_amplitude(const std::vector<float>& x, size_t from, size_t count, double hz, double rate) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0, window_sum = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const double win = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / count);
    window_sum += win;
    const double s = x[from + i] * win + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  return 2.0 * std::sqrt(std::max(power, 0.0)) / window_sum;
}

// The frequency in [lo_hz, hi_hz] (step 1 Hz) where `x[from, from + count)` is strongest.
inline double peak_frequency(const std::vector<float>& x, size_t from, size_t count, double rate, double lo_hz,
                             double hi_hz) {
  double best_hz = lo_hz, best = -1.0;
  for (double hz = lo_hz; hz <= hi_hz; hz += 1.0) {
    const double a = goertzel_amplitude(x, from, count, hz, rate);
    if (a > best) {
      best = a;
      best_hz = hz;
    }
  }
  return best_hz;
}

inline double rms(const std::vector<float>& x, size_t from, size_t count) {
  double sum = 0.0;
  for (size_t i = from; i < from + count; ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / static_cast<double>(count));
}

inline double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace qv::test
