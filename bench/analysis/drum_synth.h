// Synthesised test music for the analysis benchmarks: drum loops at an exact tempo (kick on
// every beat, snare on 2 and 4, closed hat on every eighth) with an optional bass and chord
// bed, and a 16-bit WAV writer. Deterministic: the noise comes from a fixed-seed generator.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <vector>

#include "audio/shared_data.h"
#include "common/ref_counted.h"

namespace qv::bench {

class NoiseSource {
 public:
  float next() {
    state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(static_cast<int32_t>(state_ >> 32)) / 2147483648.0f;
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

// One drum sound, rendered once and added at every hit.
inline std::vector<float> render_hit(uint64_t length, uint32_t sample_rate, const auto& sample_at) {
  std::vector<float> out(length);
  for (uint64_t i = 0; i < length; ++i) out[i] = sample_at(static_cast<double>(i) / sample_rate);
  return out;
}

inline void add_hit(std::vector<float>& out, uint64_t start, const std::vector<float>& hit) {
  for (uint64_t i = 0; i < hit.size() && start + i < out.size(); ++i) out[start + i] += hit[i];
}

// `seconds` of a drum loop at exactly `bpm` (each hit starts at the frame nearest its exact
// time); with `with_bed`, a bass line and an A minor chord are mixed under it, so that key and
// bands have something to measure.
inline Ref<DecodedAudio> synth_drum_loop(double bpm, double seconds, uint32_t sample_rate, bool with_bed) {
  const auto frames = static_cast<uint64_t>(seconds * sample_rate);
  std::vector<float> mono(frames, 0.0f);
  NoiseSource noise;
  // Kick: a sine falling from 120 Hz to 45 Hz.
  const std::vector<float> kick = render_hit(sample_rate / 4, sample_rate, [](double s) {
    const double phase = 2.0 * std::numbers::pi * (45.0 * s + 75.0 * (1.0 - std::exp(-s * 30.0)) / 30.0);
    return static_cast<float>(0.8 * std::sin(phase) * std::exp(-s * 12.0));
  });
  const std::vector<float> snare = render_hit(sample_rate / 6, sample_rate, [&](double s) {
    return static_cast<float>((0.35 * noise.next() + 0.2 * std::sin(2.0 * std::numbers::pi * 185.0 * s)) *
                              std::exp(-s * 28.0));
  });
  float previous = 0.0f;
  const std::vector<float> hat = render_hit(sample_rate / 20, sample_rate, [&](double s) {
    const float n = noise.next();
    const float high = n - previous;  // first difference: a crude high-pass
    previous = n;
    return static_cast<float>(0.12 * high * std::exp(-s * 90.0));
  });

  const double beat_seconds = 60.0 / bpm;
  for (uint64_t eighth = 0;; ++eighth) {
    const double t = static_cast<double>(eighth) * beat_seconds / 2.0;
    if (t >= seconds) break;
    const auto start = static_cast<uint64_t>(std::llround(t * sample_rate));
    if (eighth % 2 == 0) {
      add_hit(mono, start, kick);
      if ((eighth / 2) % 2 == 1) add_hit(mono, start, snare);
    }
    add_hit(mono, start, hat);
  }

  if (with_bed) {
    const double chord_hz[] = {220.0, 261.63, 329.63};
    for (uint64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / sample_rate;
      double v = 0.15 * std::sin(2.0 * std::numbers::pi * 55.0 * t);
      for (double hz : chord_hz) v += 0.05 * std::sin(2.0 * std::numbers::pi * hz * t);
      mono[i] += static_cast<float>(v);
    }
  }

  Ref<DecodedAudio> audio = make_ref<DecodedAudio>();
  audio->sample_rate = sample_rate;
  audio->frames = frames;
  audio->left = mono;
  audio->right = std::move(mono);
  return audio;
}

inline bool write_wav16(const std::filesystem::path& path, const DecodedAudio& audio) {
  uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                        16, 0, 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
  auto put_u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  const auto data_bytes = static_cast<uint32_t>(audio.frames * 4);
  put_u32(4, 36 + data_bytes);
  put_u32(24, audio.sample_rate);
  put_u32(28, audio.sample_rate * 4);
  put_u32(40, data_bytes);

  // Little-endian 16-bit samples, interleaved (the host is little-endian x86-64).
  std::vector<int16_t> samples(audio.frames * 2);
  auto quantise = [](float v) {
    const float clamped = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v);
    return static_cast<int16_t>(std::lround(clamped * 32767.0f));
  };
  for (uint64_t i = 0; i < audio.frames; ++i) {
    samples[2 * i] = quantise(audio.left[i]);
    samples[2 * i + 1] = quantise(audio.right[i]);
  }
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(header), sizeof header);
  file.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
  return static_cast<bool>(file);
}

}  // namespace qv::bench
