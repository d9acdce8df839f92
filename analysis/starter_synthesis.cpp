// Starter track synthesis: kick, bass, chord pad, lead and noise percussion per frame, in
// 64-bit float with the narrowings to 32 bits that fix each voice's samples.
#include "analysis/starter_synthesis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "analysis/half_float.h"

namespace qv {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Tempo at which the kick goes four-to-the-floor and the bass starts swelling into each beat.
constexpr double kStraightTempoBpm = 105.0;

constexpr std::array<double, 16> kBassRatios = {1.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0,    0.0,
                                                1.0, 0.0, 1.0, 1.0, 1.1892, 1.1892, 1.4983, 1.4983};
constexpr std::array<double, 4> kChordRoots = {1.0, 0.8909, 0.7937, 0.9439};

// Where the working values of one frame stand in the music.
struct FramePosition {
  double t;  // seconds
  double b;  // beats
  double f;  // position in the beat, 0..1
  uint64_t beat;
  uint64_t beat_in_bar;
  uint64_t bar;  // of the four-bar chord cycle
  uint64_t sixteenth;
  uint64_t step;  // of the sixteen-step pattern
};

FramePosition frame_position(uint64_t i, double seconds_per_beat) {
  FramePosition p;
  p.t = static_cast<double>(i) / static_cast<double>(kStarterSampleRate);
  p.b = p.t / seconds_per_beat;
  p.beat = static_cast<uint64_t>(std::floor(p.b));
  p.f = p.b - static_cast<double>(p.beat);
  p.beat_in_bar = p.beat % 4;
  p.bar = (p.beat / 4) % 4;
  p.sixteenth = static_cast<uint64_t>(std::floor(4.0 * p.b));
  p.step = p.sixteenth % 16;
  return p;
}

float kick_sample(const FramePosition& p, double bpm, double h) {
  double tk;
  if (bpm >= kStraightTempoBpm) {
    tk = p.f * h;
  } else {
    // Broken pattern: beat 1, the second half of beat 2, beat 3, nothing on beat 4.
    switch (p.beat_in_bar) {
      case 0:
      case 2: tk = p.f * h; break;
      case 1:
        if (p.f < 0.5) return 0.0f;
        tk = (p.f - 0.5) * h;
        break;
      default: return 0.0f;
    }
  }
  if (tk >= 0.24) return 0.0f;
  const float envelope = static_cast<float>(std::exp(-16.0 * tk));
  // Pitch falls from 181 Hz to 46 Hz.
  const double phase = ((1.0 - std::exp(-38.0 * tk)) * 3.5526315789473686 + 46.0 * tk) * kTwoPi;
  const float sine = static_cast<float>(std::sin(phase));
  return std::tanh(sine * envelope * 1.15f) * 0.72f;
}

float bass_sample(const FramePosition& p, double bpm, double r) {
  const double ratio = kBassRatios[p.step];
  if (ratio == 0.0) return 0.0f;
  const double fb = ratio * 0.5 * r;
  const double gate = bpm < kStraightTempoBpm ? 1.0 : std::min(p.f * 2.8, 1.0);
  const double saw = 2.0 * std::fmod(p.t * fb, 1.0) - 1.0;
  const double sine = std::sin(kTwoPi * fb * p.t);
  return static_cast<float>(saw * 0.25 + sine * 0.65) * static_cast<float>(gate) * 0.44f;
}

struct PadPair {
  float left;
  float right;
};

PadPair pad_samples(const FramePosition& p, double r) {
  const double c = kChordRoots[p.bar] * 2.0 * r;
  const double w1 = kTwoPi * c;
  const double w2 = kTwoPi * c * 1.1892;
  const double w3 = kTwoPi * c * 1.4983;
  const double t = p.t;
  const float notes_a =
      static_cast<float>(std::sin(w1 * t) + 0.7 * std::sin(w2 * (t + 0.003)) + 0.6 * std::sin(w3 * t));
  const float notes_b =
      static_cast<float>(std::sin(w1 * (t + 0.004)) + 0.7 * std::sin(w2 * t) + 0.6 * std::sin(w3 * (t + 0.002)));
  const float tremolo_a = static_cast<float>(0.35 * std::sin(std::numbers::pi * t) + 0.65);
  const float tremolo_b = static_cast<float>(0.35 * std::cos(std::numbers::pi * t) + 0.65);
  return {notes_a * 0.14f * tremolo_a, notes_b * 0.14f * tremolo_b};
}

float lead_sample(const FramePosition& p, double r) {
  if (p.beat < 4 || p.sixteenth % 2 == 1) return 0.0f;
  const double fl = p.step < 8 ? 4.0 * r : 4.0 * r * 1.1892;
  const double wl = kTwoPi * fl;
  const double t = p.t;
  const double vibrato = 1.0 + 0.008 * std::sin(34.55751918948772 * t);  // 5.5 Hz, ±0.8 %
  const double tone = std::sin(vibrato * wl * t) + 0.5 * std::sin(vibrato * 2.0 * wl * t) +
                      0.25 * std::sin(vibrato * 3.0 * wl * t);
  const double envelope = std::exp(-6.0 * std::fmod(2.0 * p.b, 1.0));  // restarts every eighth
  return static_cast<float>(tone) * static_cast<float>(envelope) * 0.22f;
}

// The noise generator's seed depends only on the tempo, so the hi-hats repeat from run to run.
uint32_t noise_seed(double bpm) {
  const double whole = std::trunc(bpm);
  uint32_t seed = 0;
  if (whole >= 4294967295.0) {
    seed = 0xFFFFFFFFu;
  } else if (whole > 0.0) {  // also false for NaN
    seed = static_cast<uint32_t>(whole);
  }
  return seed ^ 0x12345678u;
}

float next_noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  // 23 bits: exact in a float; scaled to [-1, 1).
  return static_cast<float>(state >> 9) * (1.0f / 8388608.0f) * 2.0f - 1.0f;
}

StemChannelPair stem_channels() {
  StemChannelPair pair;
  pair.halves.assign(2 * kStarterFrames, 0);
  pair.frames = kStarterFrames;
  pair.sample_rate = kStarterSampleRate;
  return pair;
}

// Stems are kept in half floats: each sample is rounded once as it is stored.
void store_frame(StemChannelPair& stem, uint64_t i, float left, float right) {
  stem.halves[2 * i] = f32_to_f16(left);
  stem.halves[2 * i + 1] = f32_to_f16(right);
}

}  // namespace

StarterAudio synthesize_demo_tracks(const StarterTrackRecipe& recipe) {
  Ref<StemSet> stems = make_ref<StemSet>();
  stems->frames = kStarterFrames;
  stems->sample_rate = kStarterSampleRate;
  stems->model_flag = false;
  for (StemChannelPair& stem : stems->stems) stem = stem_channels();

  Ref<DecodedAudio> mix = make_ref<DecodedAudio>();
  mix->left.assign(kStarterFrames, 0.0f);
  mix->right.assign(kStarterFrames, 0.0f);
  mix->frames = kStarterFrames;
  mix->sample_rate = kStarterSampleRate;

  StemChannelPair& vocal = stems->stems[static_cast<size_t>(StemIndex::Vocal)];
  StemChannelPair& pad = stems->stems[static_cast<size_t>(StemIndex::Instrumental)];
  StemChannelPair& bass = stems->stems[static_cast<size_t>(StemIndex::Bass)];
  StemChannelPair& kick = stems->stems[static_cast<size_t>(StemIndex::Kick)];
  StemChannelPair& hihat = stems->stems[static_cast<size_t>(StemIndex::HiHat)];

  const double bpm = recipe.bpm;
  const double h = 60.0 / bpm;  // seconds per beat
  const double r = static_cast<double>(recipe.root_hz);
  uint32_t noise_state = noise_seed(bpm);

  for (uint64_t i = 0; i < kStarterFrames; ++i) {
    const FramePosition p = frame_position(i, h);
    const float k = kick_sample(p, bpm, h);
    const float bs = bass_sample(p, bpm, r);
    const PadPair pd = pad_samples(p, r);
    const float ld = lead_sample(p, r);

    const float n = next_noise(noise_state);  // stepped on every frame, heard or not
    const double tb = p.f * h;                // seconds since the beat
    double tick = p.f < 0.5 ? 0.25 * std::exp(-75.0 * tb) : std::exp(-34.0 * (p.f - 0.5) * h);
    tick *= 0.18;
    const double backbeat = (p.beat_in_bar == 1 || p.beat_in_bar == 3) ? 0.42 * std::exp(-22.0 * tb) : 0.0;
    const float noise_l = static_cast<float>((tick + backbeat) * static_cast<double>(n));
    const float noise_r = static_cast<float>((tick + 0.92 * backbeat) * static_cast<double>(n));

    store_frame(kick, i, k, k);
    store_frame(bass, i, bs, bs);
    store_frame(pad, i, pd.left, pd.right);
    store_frame(vocal, i, ld, ld);
    store_frame(hihat, i, noise_l, noise_r);

    const float left = pd.left + (k + bs) + ld + noise_l;
    const float right = (k + bs) + pd.right + ld + noise_r;
    mix->left[i] = std::clamp(left, -0.98f, 0.98f);
    mix->right[i] = std::clamp(right, -0.98f, 0.98f);
  }
  return {std::move(mix), std::move(stems)};
}

}  // namespace qv
