// Key lock beside two free stretchers (SoundTouch; Rubber Band in real-time mode, both engines) on the
// same input: a 1 kHz tone at 44.1 kHz, tempo +8 % and -8 %, output at 44.1 and 48 kHz. Each
// reports its cost per output frame and, over four one-second windows of its output, the worst
// pitch error in cents, the worst energy outside ±20 Hz of the peak, and the level against the
// input. The two libraries are linked into this program only, to measure; one thread.
#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/deck/keylock.h"
#include "tone_bands.h"

namespace qv::bench {
namespace {

constexpr uint32_t kTrackRate = 44100;
constexpr double kToneHz = 1000.0;
constexpr float kAmplitude = 0.5f;
constexpr double kInputSeconds = 6.0;
constexpr double kSkipSeconds = 0.5;  // start-up latency of the libraries, and our first grains
constexpr int kWindows = 4;

struct Case {
  uint32_t output_rate;
  double tempo;  // 1.08: eight percent faster
};

Case case_of(const benchmark::State& state) {
  return {static_cast<uint32_t>(state.range(0)), state.range(1) > 0 ? 1.08 : 0.92};
}

const std::vector<float>& tone() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(static_cast<size_t>(kInputSeconds * kTrackRate));
    for (size_t i = 0; i < s.size(); ++i) {
      s[i] = kAmplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * kToneHz * static_cast<double>(i) / kTrackRate));
    }
    return s;
  }();
  return samples;
}

// Our stretch alone: the play position moves at the tempo, the grains read at the track rate.
std::vector<float> stretch_ours(const Case& c) {
  const std::vector<float>& in = tone();
  const ChannelPairView track{in.data(), in.data(), in.size()};
  KeyLockState state = keylock_window_new(c.output_rate);
  const double base = static_cast<double>(kTrackRate) / c.output_rate;
  const double speed = base * c.tempo;
  std::vector<float> out;
  out.reserve(static_cast<size_t>(static_cast<double>(in.size()) / speed) + 1);
  for (double position = 0.0; position < static_cast<double>(in.size()); position += speed) {
    out.push_back(keylock_read(state, track, position, speed, base, 1.0).left);
  }
  return out;
}

// SoundTouch: the rate step resamples to the output rate, the tempo step keeps the pitch.
std::vector<float> stretch_soundtouch(const Case& c) {
  const std::vector<float>& in = tone();
  soundtouch::SoundTouch st;
  st.setSampleRate(kTrackRate);
  st.setChannels(1);
  st.setRate(static_cast<double>(kTrackRate) / c.output_rate);
  st.setTempo(c.tempo);
  std::vector<float> out;
  std::vector<float> block(4096);
  const auto drain = [&] {
    for (uint got; (got = st.receiveSamples(block.data(), static_cast<uint>(block.size()))) > 0;) {
      out.insert(out.end(), block.begin(), block.begin() + got);
    }
  };
  for (size_t at = 0; at < in.size(); at += 1024) {
    st.putSamples(in.data() + at, static_cast<uint>(std::min<size_t>(1024, in.size() - at)));
    drain();
  }
  st.flush();
  drain();
  return out;
}

// Rubber Band in real-time mode (a deck streams), with its faster (R2, the default) or its finer
// (R3) engine: the time ratio stretches and resamples, the pitch scale brings the tone back to
// its key at the output rate.
template <bool kFiner>
std::vector<float> stretch_rubberband(const Case& c) {
  const std::vector<float>& in = tone();
  const double resample = static_cast<double>(c.output_rate) / kTrackRate;
  using Stretcher = RubberBand::RubberBandStretcher;
  const Stretcher::Options options =
      Stretcher::OptionProcessRealTime | (kFiner ? Stretcher::OptionEngineFiner : Stretcher::OptionEngineFaster);
  Stretcher rb(kTrackRate, 1, options, resample / c.tempo, 1.0 / resample);
  std::vector<float> out;
  std::vector<float> block(8192);
  float* block_ptr = block.data();
  const auto drain = [&] {
    for (int n; (n = rb.available()) > 0;) {
      const size_t got = rb.retrieve(&block_ptr, std::min<size_t>(static_cast<size_t>(n), block.size()));
      out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
  };
  for (size_t at = 0; at < in.size();) {
    const size_t n = std::min(in.size() - at, std::max<size_t>(rb.getSamplesRequired(), 256));
    const float* chunk = in.data() + at;
    at += n;
    rb.process(&chunk, n, at >= in.size());
    drain();
  }
  drain();
  return out;
}

void report(benchmark::State& state, const Case& c, const std::vector<float>& out) {
  const auto window = static_cast<size_t>(c.output_rate);
  const auto skip = static_cast<size_t>(kSkipSeconds * c.output_rate);
  double worst_cents = 0.0;
  double worst_out_of_band = -400.0;
  double level = 0.0;
  int measured = 0;
  for (int w = 0; w < kWindows && skip + (static_cast<size_t>(w) + 1) * window <= out.size(); ++w) {
    const test::ToneSpectrum m = test::measure_tone_bands(&out[skip + static_cast<size_t>(w) * window], window,
                                                             c.output_rate, 900.0, 1100.0, 20.0);
    const double cents = test::cents(m.peak_hz, kToneHz);
    if (std::abs(cents) > std::abs(worst_cents)) worst_cents = cents;
    worst_out_of_band = std::max(worst_out_of_band, m.out_of_band_db);
    level += m.rms;
    ++measured;
  }
  if (measured < kWindows) {
    state.SkipWithError("the stretcher gave too little output to measure");
    return;
  }
  state.counters["cents_worst"] = worst_cents;
  state.counters["out_of_band_db_worst"] = worst_out_of_band;
  state.counters["level_db"] = 20.0 * std::log10(level / measured / (kAmplitude / std::sqrt(2.0)));
  // Seconds per output frame (shown in ns).
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations() * out.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <std::vector<float> (*Stretch)(const Case&)>
void run(benchmark::State& state) {
  const Case c = case_of(state);
  std::vector<float> out;
  for (auto _ : state) {
    out = Stretch(c);
    benchmark::DoNotOptimize(out.data());
  }
  report(state, c, out);
}

void BM_KeyLockTone_Quorvane(benchmark::State& state) { run<stretch_ours>(state); }
void BM_KeyLockTone_SoundTouch(benchmark::State& state) { run<stretch_soundtouch>(state); }
void BM_KeyLockTone_RubberBandFaster(benchmark::State& state) { run<stretch_rubberband<false>>(state); }
void BM_KeyLockTone_RubberBandFiner(benchmark::State& state) { run<stretch_rubberband<true>>(state); }

// Arguments: output rate, tempo up (1) or down (0).
void cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"out_hz", "faster"});
  for (int64_t rate : {44100, 48000}) {
    for (int64_t faster : {1, 0}) b->Args({rate, faster});
  }
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_KeyLockTone_Quorvane)->Apply(cases);
BENCHMARK(BM_KeyLockTone_SoundTouch)->Apply(cases);
BENCHMARK(BM_KeyLockTone_RubberBandFaster)->Apply(cases);
BENCHMARK(BM_KeyLockTone_RubberBandFiner)->Apply(cases);

}  // namespace
}  // namespace qv::bench
