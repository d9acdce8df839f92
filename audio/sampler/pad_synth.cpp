// Synthesis of the built-in pad sounds from eight recipes; start-up thread only. Everything is
// computed in single precision, so the sounds are the same on every run.
#include "audio/sampler/pad_synth.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>

namespace qv {
namespace {

// Renders each row of a table into a finished pad sound by evaluating a closed formula sample by
// sample. The slot number picks the row and seeds that pad's noise, so a row's position affects
// its sound as well as its order. The noise generator is the only state carried from sample to
// sample; all else follows from the time since the sound began.
enum class Recipe : uint8_t {
  PitchedKick = 0,
  NoiseClap = 1,
  NoiseHat = 2,
  SawtoothHorn = 3,
  FallingZap = 4,
  PitchDrop = 5,
  NoiseRiser = 6,
  MinorChordStab = 7,
};

struct PadDefinition {
  std::string_view name;
  float frequency_hz;  // unused by the noise recipes
  Recipe recipe;
};

// Row index is slot number. A missing row would still compile, as an unnamed PitchedKick at 0 Hz.
constexpr std::array<PadDefinition, 16> kPads{{
    {"808 Sub Kick", 52.0f, Recipe::PitchedKick},
    {"Club Clap", 0.0f, Recipe::NoiseClap},
    {"Crisp Open Hat", 0.0f, Recipe::NoiseHat},
    {"Dub Air Horn", 440.0f, Recipe::SawtoothHorn},
    {"Laser Zap", 980.0f, Recipe::FallingZap},
    {"Sub Bass Drop", 90.0f, Recipe::PitchDrop},
    {"Noise Riser", 0.0f, Recipe::NoiseRiser},
    {"Chord Stab Am", 220.0f, Recipe::MinorChordStab},
    {"Rimshot Tick", 820.0f, Recipe::PitchedKick},
    {"Snare Roll Hit", 0.0f, Recipe::NoiseClap},
    {"Crash Cymbal", 0.0f, Recipe::NoiseHat},
    {"Siren Sweep", 660.0f, Recipe::SawtoothHorn},
    {"Electro Tom", 160.0f, Recipe::PitchDrop},
    {"Vinyl Backspin", 320.0f, Recipe::FallingZap},
    {"Chord Stab Em", 329.63f, Recipe::MinorChordStab},
    {"FX Impact Boom", 65.0f, Recipe::PitchDrop},
}};

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A per-pad linear congruential generator, so pads that share a noise recipe still differ.
class PadNoise {
 public:
  explicit PadNoise(uint32_t slot) : seed_((slot * 7919u) ^ 0x9E3779B9u) {}
  // Advances, then answers a value in -1..1 from the top 23 bits.
  float next() {
    seed_ = seed_ * 1664525u + 1013904223u;  // wraps modulo 2^32
    // 23 bits fit a float exactly, so the result reaches -1 but stops at 1 - 2^-22.
    return static_cast<float>(seed_ >> 9) * (1.0f / 8388608.0f) * 2.0f - 1.0f;
  }

 private:
  uint32_t seed_;
};

// `t` is in seconds from the sound's start; results stay within ±0.85.
float sample_at(Recipe recipe, float f, float t, float noise) {
  switch (recipe) {
    case Recipe::PitchedKick:
      // Pitch is the slope of the phase, not the bracket: with f = 52 it starts at 162 Hz, passes
      // 52 at 1/30 s and dips to about 37 before settling back.
      return std::exp(-9.0f * t) * std::sin(kTwoPi * t * (f + 110.0f * std::exp(-30.0f * t))) * 0.85f;
    case Recipe::NoiseClap:
      return std::exp(-18.0f * t) * noise * 0.65f;
    case Recipe::NoiseHat:
      return std::exp(-11.0f * t) * noise * 0.45f;
    case Recipe::SawtoothHorn: {
      const float envelope = t < 0.45f ? 1.0f : std::exp(-20.0f * (t - 0.45f));
      return (std::fmod(t * f, 1.0f) * 2.0f - 1.0f) * envelope * 0.35f;
    }
    case Recipe::FallingZap:
      // The phase peaks at 0.1 s and then runs backwards, so the pitch falls to zero there and
      // briefly rises again.
      return std::exp(-6.0f * t) * std::sin(kTwoPi * f * t * std::exp(-10.0f * t)) * 0.65f;
    case Recipe::PitchDrop:
      // 0.55 is the short sound's length in seconds and must follow `kPadShortFrames`.
      return std::exp(-4.5f * t) * std::sin(kTwoPi * f * t * (1.0f - 0.65f * t / 0.55f)) * 0.85f;
    case Recipe::NoiseRiser:
      // Likewise 1.5 matches `kPadRiserFrames`, so the swell peaks at the last frame.
      return std::pow(t / 1.5f, 1.8f) * noise * 0.55f;
    case Recipe::MinorChordStab:
      // The ratios are a minor third and a fifth: 220 Hz adds about 261.6 and 329.6.
      return std::exp(-7.5f * t) *
             (std::sin(kTwoPi * f * t) + 0.7f * std::sin(kTwoPi * 1.1892f * f * t) +
              0.6f * std::sin(kTwoPi * 1.4983f * f * t)) *
             0.3f;
  }
  return 0.0f;
}

Ref<PadSample> synthesize(uint32_t slot, const PadDefinition& pad) {
  auto sound = make_ref<PadSample>();
  const uint64_t frames = pad.recipe == Recipe::NoiseRiser ? kPadRiserFrames : kPadShortFrames;
  sound->frames = frames;
  sound->sample_rate = kPadSynthRate;
  sound->left.resize(frames);
  PadNoise noise(slot);
  for (uint64_t i = 0; i < frames; ++i) {
    // Dividing the index afresh keeps rounding errors from accumulating.
    const float t = static_cast<float>(i) / static_cast<float>(kPadSynthRate);
    const float n = noise.next();  // advances before every sample, whether the recipe uses it or not
    sound->left[i] = sample_at(pad.recipe, pad.frequency_hz, t, n);
  }
  // `pad_channels` takes the shorter channel, so an empty right one would leave nothing to read.
  sound->right = sound->left;
  return sound;
}

}  // namespace

std::vector<SynthesizedPad> synthesize_sampler_pads() {
  std::vector<SynthesizedPad> pads;
  pads.reserve(kPads.size());
  for (uint32_t slot = 0; slot < kPads.size(); ++slot) {
    pads.push_back({std::string(kPads[slot].name), synthesize(slot, kPads[slot])});
  }
  return pads;
}

}  // namespace qv
