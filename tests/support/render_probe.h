// A render entry for tests and benchmarks, injected into the engine's drivers: it runs the real
// render (commands applied) and then writes a known signal, and it records what the drivers
// asked of it. Called by whichever driver holds the render state; the test reads the counters.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <thread>

#include "audio/render_state.h"

namespace qv::test {

enum class ProbeSignal : int { RenderOutput = 0, Tone = 1, Constant = 2 };

struct RenderProbe {
  std::atomic<uint64_t> calls{0};
  std::atomic<uint64_t> frames{0};
  std::atomic<uint32_t> last_rate{0};
  std::atomic<uint32_t> last_channels{0};
  std::atomic<uint64_t> last_samples{0};

  std::atomic<ProbeSignal> signal{ProbeSignal::RenderOutput};
  std::atomic<float> tone_hz{1000.0f};
  std::atomic<float> amplitude{0.5f};
  std::atomic<float> left{0.0f};  // Constant: every frame's first two channels
  std::atomic<float> right{0.0f};
  std::atomic<int> delay_ms{0};  // a slow render, to hold the state longer

  // Tone phase; only the driver holding the render state touches it, and the state's hand-over
  // through its slot's mutex orders one driver's writes before the next one's reads.
  double phase = 0.0;

  void reset() {
    calls = 0;
    frames = 0;
    last_rate = 0;
    last_channels = 0;
    last_samples = 0;
    signal = ProbeSignal::RenderOutput;
    tone_hz = 1000.0f;
    amplitude = 0.5f;
    left = 0.0f;
    right = 0.0f;
    delay_ms = 0;
    phase = 0.0;
  }
};

inline RenderProbe& render_probe() {
  static RenderProbe probe;
  return probe;
}

inline void probe_render(RenderState& state, float* out, size_t n_samples) {
  RenderProbe& p = render_probe();
  rezore_render(state, out, n_samples);
  const size_t channels = state.channels;
  const size_t frames = n_samples / channels;
  switch (p.signal.load()) {
    case ProbeSignal::RenderOutput:
      break;
    case ProbeSignal::Tone: {
      const double step = 2.0 * std::numbers::pi * p.tone_hz.load() / state.sample_rate;
      const float amplitude = p.amplitude.load();
      for (size_t f = 0; f < frames; ++f) {
        const float v = amplitude * static_cast<float>(std::sin(p.phase));
        p.phase += step;
        if (p.phase > 2.0 * std::numbers::pi) p.phase -= 2.0 * std::numbers::pi;
        out[f * channels] = v;
        out[f * channels + 1] = v;
      }
      break;
    }
    case ProbeSignal::Constant: {
      const float l = p.left.load();
      const float r = p.right.load();
      for (size_t f = 0; f < frames; ++f) {
        out[f * channels] = l;
        out[f * channels + 1] = r;
      }
      break;
    }
  }
  if (const int delay = p.delay_ms.load(); delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  p.last_rate = state.sample_rate;
  p.last_channels = state.channels;
  p.last_samples = n_samples;
  p.frames += frames;
  p.calls += 1;
}

}  // namespace qv::test
