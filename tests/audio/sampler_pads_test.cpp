// Sampler pads: the synthesised sounds against their recipes, playback length and looping at
// the output rate, the velocity map and the pad commands through the render's command path.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/render_state.h"
#include "audio/sampler/pad_mix.h"
#include "audio/sampler/pad_synth.h"

namespace qv {
namespace {

// The recipe's noise, worked out here independently in 64-bit arithmetic.
double recipe_noise(uint32_t slot, uint64_t sample_index) {
  // The generator steps once even for index 0, hence the <= in the loop. The seed stays below 2^32
  // and the multiplier below 2^21, so the product fits in 64 bits before the modulo. Slot 1 starts
  // from 0x1EEF ^ 0x9E3779B9 = 0x9E376756.
  uint64_t seed = (uint64_t{slot} * 7919u) ^ 0x9E3779B9u;
  for (uint64_t i = 0; i <= sample_index; ++i) seed = (seed * 1664525u + 1013904223u) % (uint64_t{1} << 32);
  // Keeps the top 23 bits, which gives a value from 0 up to but not including 1, then stretches it
  // to the range from -1 up to but not including 1.
  return static_cast<double>(seed >> 9) / 8388608.0 * 2.0 - 1.0;
}

TEST(PadSynthesis, SixteenSoundsInSlotOrderFollowTheirRecipes) {
  const std::vector<SynthesizedPad> pads = synthesize_sampler_pads();
  const char* names[] = {"808 Sub Kick",  "Club Clap",     "Crisp Open Hat", "Dub Air Horn",
                         "Laser Zap",     "Sub Bass Drop", "Noise Riser",    "Chord Stab Am",
                         "Rimshot Tick",  "Snare Roll Hit", "Crash Cymbal",  "Siren Sweep",
                         "Electro Tom",   "Vinyl Backspin", "Chord Stab Em", "FX Impact Boom"};
  ASSERT_EQ(pads.size(), 16u);
  for (size_t slot = 0; slot < 16; ++slot) {
    const PadSample& s = *pads[slot].sample;
    EXPECT_EQ(pads[slot].name, names[slot]);
    EXPECT_EQ(s.sample_rate, 44100u);
    // At 44100 Hz these are 1.5 s for slot 6 and 0.55 s for the others.
    EXPECT_EQ(s.frames, slot == 6 ? 66150u : 24255u) << slot;
    // Must stop the test on failure, because the spot checks below index the samples directly, up
    // to frame 66149 of slot 6.
    ASSERT_EQ(s.left.size(), s.frames);
    EXPECT_EQ(s.left, s.right) << slot;
  }

  auto at = [&](size_t slot, size_t i) { return static_cast<double>(pads[slot].sample->left[i]); };
  auto t = [](size_t i) { return static_cast<double>(i) / 44100.0; };
  const double two_pi = 2.0 * std::numbers::pi;
  // The saw starts at its bottom: ((0 × f) mod 1) × 2 − 1 = −1, times 0.35, exactly.
  EXPECT_EQ(pads[3].sample->left[0], -0.35f);
  // Single-precision synthesis against the recipes in double: within float rounding of the phase.
  struct Spot {
    size_t slot, index;
    double expected;
  };
  // Each expected value is the recipe written out at t = index / 44100. Slot 11 is probed at
  // 22000, t = 0.499 s, where its fade after 0.45 s has brought the saw down to exp(-0.98), about
  // 0.38 of its level.
  const Spot spots[] = {
      {0, 1000, std::exp(-9 * t(1000)) * std::sin(two_pi * t(1000) * (52 + 110 * std::exp(-30 * t(1000)))) * 0.85},
      {1, 0, recipe_noise(1, 0) * 0.65},
      {9, 2000, std::exp(-18 * t(2000)) * recipe_noise(9, 2000) * 0.65},
      {2, 777, std::exp(-11 * t(777)) * recipe_noise(2, 777) * 0.45},
      {3, 100, (std::fmod(t(100) * 440, 1.0) * 2 - 1) * 0.35},
      {11, 22000, (std::fmod(t(22000) * 660, 1.0) * 2 - 1) * std::exp(-20 * (t(22000) - 0.45)) * 0.35},
      {4, 300, std::exp(-6 * t(300)) * std::sin(two_pi * 980 * t(300) * std::exp(-10 * t(300))) * 0.65},
      {5, 5000, std::exp(-4.5 * t(5000)) * std::sin(two_pi * 90 * t(5000) * (1 - 0.65 * t(5000) / 0.55)) * 0.85},
      {6, 66149, std::pow(t(66149) / 1.5, 1.8) * recipe_noise(6, 66149) * 0.55},
      {14, 400, std::exp(-7.5 * t(400)) *
                    (std::sin(two_pi * 329.63 * t(400)) + 0.7 * std::sin(two_pi * 1.1892 * 329.63 * t(400)) +
                     0.6 * std::sin(two_pi * 1.4983 * 329.63 * t(400))) *
                    0.3},
  };
  for (const Spot& s : spots) EXPECT_NEAR(at(s.slot, s.index), s.expected, 2e-4) << s.slot << "@" << s.index;
  EXPECT_EQ(pads[6].sample->left[0], 0.0f);  // the riser starts from silence
  EXPECT_NE(pads[1].sample->left, pads[9].sample->left);  // same recipe, own noise
}

Ref<PadSample> ramp_sound(uint64_t frames) {
  auto s = make_ref<PadSample>();
  s->frames = frames;
  s->sample_rate = 44100;
  // Values run from 1 to 7 and are never 0, so silence in the output cannot come from the sound
  // itself.
  for (uint64_t i = 0; i < frames; ++i) s->left.push_back(1.0f + static_cast<float>(i % 7));
  s->right = s->left;
  return s;
}

TEST(PadPlayback, OneShotStopsAfterItsLengthAtTheOutputRate) {
  struct Case {
    uint32_t rate;
    uint64_t sound_frames, sounding_frames;
    float level;
  };
  const Case cases[] = {
      {48000, 24255, 26400, 1.0f},  // 0.55 s at 48000 Hz, 0.91875 sound frames per output frame
      {48000, 66150, 72000, 1.0f},  // 1.5 s
      {44100, 24255, 24255, 1.0f},
      {96000, 24255, 52800, 1.0f},
      {48000, 24255, 26400, 0.0f},  // silent, but it still runs to its end
  };
  for (const Case& c : cases) {
    PadSlot slot;
    pad_slot_load(slot, ramp_sound(c.sound_frames));
    pad_slot_trigger(slot, 1.0f, /*looping=*/false);
    // Ten frames more than the sound lasts, zeroed because the render adds to what the buffer
    // holds.
    std::vector<float> l(c.sounding_frames + 10, 0.0f), r = l;
    std::span<PadSlot> one(&slot, 1);
    // Stops one frame short of the end. In the first case output frame 26399 lies at 26399 ×
    // 0.91875 = 24254.08, still inside the 24255 sound frames; frame 26400 would lie exactly on
    // the end.
    sampler_pads_render(one, c.level, c.rate, l.data(), r.data(), c.sounding_frames - 1);
    EXPECT_TRUE(slot.playing) << c.rate << " " << c.sound_frames;
    sampler_pads_render(one, c.level, c.rate, l.data() + c.sounding_frames - 1, r.data() + c.sounding_frames - 1, 1);
    EXPECT_FALSE(slot.playing) << c.rate << " " << c.sound_frames;
    sampler_pads_render(one, c.level, c.rate, l.data() + c.sounding_frames, r.data() + c.sounding_frames, 10);
    for (size_t k = c.sounding_frames; k < l.size(); ++k) EXPECT_EQ(l[k], 0.0f);
    if (c.level == 0.0f) {
      for (float v : l) EXPECT_EQ(v, 0.0f);
    } else {
      EXPECT_NE(l[c.sounding_frames - 1], 0.0f);
    }
  }
}

TEST(PadPlayback, LoopingPadRestartsAtEachEnd) {
  const std::vector<SynthesizedPad> pads = synthesize_sampler_pads();
  PadSlot slot;
  pad_slot_load(slot, pads[6].sample);  // "Noise Riser", 1.5 s
  pad_slot_trigger(slot, 1.0f, /*looping=*/true);
  // 66150 sound frames × 48000 / 44100. The period is a whole number of output frames, which is
  // why the repeats below can be compared for exact equality.
  const size_t period = 72000;  // 1.5 s at 48000 Hz
  // Two whole periods and the first 500 frames of a third, so that both restarts are seen.
  std::vector<float> l(2 * period + 500, 0.0f), r = l;
  for (size_t at = 0; at < l.size(); at += 480) {
    std::span<PadSlot> one(&slot, 1);
    // The last block is shorter: 144500 frames leave 20 after 301 blocks of 480.
    sampler_pads_render(one, 1.0f, 48000, l.data() + at, r.data() + at, std::min<size_t>(480, l.size() - at));
  }
  EXPECT_TRUE(slot.playing);
  for (size_t k = 0; k < 500; ++k) {
    ASSERT_EQ(l[k + period], l[k]) << k;
    ASSERT_EQ(l[k + 2 * period], l[k]) << k;
  }
  EXPECT_NE(l[period - 1], 0.0f);  // the riser is at its loudest just before it restarts
}

TEST(PadPlayback, SampleTimesGainTimesSamplerLevel) {
  const std::vector<SynthesizedPad> pads = synthesize_sampler_pads();
  std::array<PadSlot, kPadCount> slots;
  pad_slot_load(slots[3], pads[3].sample);
  pad_slot_load(slots[5], pads[5].sample);
  pad_slot_trigger(slots[3], 4.0f, false);  // gain 1.5
  pad_slot_trigger(slots[5], 1.0f, false);  // sample 0 of a sine is 0
  float l = 0.25f, r = -0.25f;             // the decks' share already in the master sum
  sampler_pads_render(slots, 0.8f, 44100, &l, &r, 1);
  // Only slot 3 contributes here: -0.35 × 1.5 × 0.8 = -0.42, added to both channels, which gives
  // about -0.17 and -0.67.
  EXPECT_EQ(l, 0.25f + -0.35f * 1.5f * 0.8f);
  EXPECT_EQ(r, -0.25f + -0.35f * 1.5f * 0.8f);
  l = 0.0f;
  // Sound and output rates are equal, so each one-frame call moves both pads on by one sample;
  // this call plays sample 1 and the next plays sample 2.
  sampler_pads_render(slots, 9.0f, 44100, &l, &r, 1);  // level at most 1.5
  EXPECT_EQ(l, pads[3].sample->left[1] * 1.5f * 1.5f + pads[5].sample->left[1] * 1.0f * 1.5f);
  l = 0.0f;
  sampler_pads_render(slots, std::numeric_limits<float>::quiet_NaN(), 44100, &l, &r, 1);  // default 0.8
  EXPECT_EQ(l, pads[3].sample->left[2] * 1.5f * 0.8f + pads[5].sample->left[2] * 1.0f * 0.8f);
}

// Applies commands straight to a RenderState, without a command ring, and renders the pads alone,
// so no deck takes part.
struct PadCommands : ::testing::Test {
  RenderState state;
  void SetUp() override { state.params = make_param_block(); }

  // The slot is passed on unchecked, which lets a test address pads that do not exist. Velocity
  // and looping matter to a trigger; a stop goes out with the defaults.
  void send(RezoreCommandKind kind, uint64_t slot, float velocity = 1.0f, bool looping = false) {
    RezoreCommand c;
    c.kind = static_cast<uint8_t>(kind);
    c.target = slot;
    c.value = velocity;
    c.flag_a = looping ? 1 : 0;
    rezore_apply_command(state, c);
  }
  void load(uint64_t slot, Ref<PadSample> sound) {
    RezoreCommand c = make_load_sampler_pad_command(static_cast<uint32_t>(slot), std::move(sound));
    rezore_apply_command(state, c);
  }
  // The output is thrown away; only the movement of the pads' positions counts.
  void play(size_t frames) {
    std::vector<float> l(frames), r(frames);
    sampler_pads_render(state.pads, 1.0f, 48000, l.data(), r.data(), frames);
  }
};

TEST_F(PadCommands, VelocityMapsToGainFrom0Point05To1Point5) {
  // A trigger on an empty slot is ignored, so a sound has to be loaded first.
  load(0, ramp_sound(100));
  struct Case {
    float velocity, gain;
  };
  const Case cases[] = {{4.0f, 1.5f}, {0.0f, 0.05f}, {0.7f, 0.7f}, {-3.0f, 0.05f},
                        {std::numeric_limits<float>::quiet_NaN(), 0.05f}};
  for (const Case& c : cases) {
    // The pad is still playing from the case before, so each trigger must replace the gain.
    // Velocities are limited to 0.05 to 1.5, and NaN gives the lower end.
    send(RezoreCommandKind::TriggerSamplerPad, 0, c.velocity);
    EXPECT_EQ(state.pads[0].gain, c.gain) << c.velocity;
  }
}

TEST_F(PadCommands, TriggerRestartsStopKeepsPositionLoadStops) {
  load(2, ramp_sound(10000));
  send(RezoreCommandKind::TriggerSamplerPad, 2, 1.0f, /*looping=*/true);
  // 4800 × 44100 / 48000 = 4410, well short of the 10000 loaded, so the loop has not wrapped.
  play(4800);  // 4410 sound frames
  EXPECT_EQ(pad_slot_position(state.pads[2], 48000), 4410.0);
  send(RezoreCommandKind::StopSamplerPad, 2);
  EXPECT_FALSE(state.pads[2].playing);
  EXPECT_EQ(pad_slot_position(state.pads[2], 48000), 4410.0);
  send(RezoreCommandKind::TriggerSamplerPad, 2, 1.0f, /*looping=*/false);
  EXPECT_TRUE(state.pads[2].playing);
  EXPECT_FALSE(state.pads[2].looping);
  EXPECT_EQ(pad_slot_position(state.pads[2], 48000), 0.0);
  // Moves the position off 0 again, by about 92 sound frames, so that the 0 after the load shows a
  // reset.
  play(100);
  load(2, ramp_sound(50));
  EXPECT_FALSE(state.pads[2].playing);
  EXPECT_EQ(pad_slot_position(state.pads[2], 48000), 0.0);
}

TEST_F(PadCommands, EmptyAndOutOfRangeSlotsIgnoreCommandsAndReleaseTheSound) {
  send(RezoreCommandKind::TriggerSamplerPad, 7);
  EXPECT_FALSE(state.pads[7].playing);
  Ref<PadSample> sound = ramp_sound(10);
  // Passes a copy: this test keeps one reference and the command carries the other. Slot 16 is the
  // first past the end.
  load(16, sound);
  EXPECT_EQ(sound->ref_count(), 1u);  // the command's reference was dropped
  send(RezoreCommandKind::TriggerSamplerPad, 16);
  send(RezoreCommandKind::StopSamplerPad, 99);
  for (const PadSlot& s : state.pads) EXPECT_FALSE(s.playing);
}

}  // namespace
}  // namespace qv
