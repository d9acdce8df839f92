/*
 * Runs the render cycle the way an audio callback would. Tests push commands into the ring or set
 * parameters, call the render function, and then inspect the output samples, the render state or
 * the published telemetry. Commands take effect at the next render call, even one without frames,
 * whereas telemetry appears only after about a 120th of a second of audio. A test must therefore
 * render at least 400 frames at 48 kHz before it reads a first snapshot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/render_state.h"
#include "deck_fixture.h"
#include "audio/sampler/pad_synth.h"
#include "audio/telemetry_snapshot.h"

namespace qv {
namespace {

// Time for the fake clock, which returns the current value and then advances it by the step. Two
// successive reads are therefore exactly one step apart, however long the code between them really
// takes.
int64_t g_now_us = 0;
int64_t g_step_us = 0;
int64_t fake_clock() {
  const int64_t t = g_now_us;
  g_now_us += g_step_us;
  return t;
}

// A bare engine: render state, its command ring and its telemetry reader.
struct Engine {
  RezoreCommandRing::Producer commands;
  TelemetryBuffer::Reader telemetry;
  RenderState state;

  // Splits the command ring and the telemetry buffer into their two ends. The test keeps the
  // producer and the reader, and the render state owns the consumer and the writer.
  explicit Engine(uint32_t rate = 48000, uint32_t channels = 2) {
    auto [producer, consumer] = RezoreCommandRing::make();
    auto [writer, reader] = TelemetryBuffer::make();
    commands = std::move(producer);
    telemetry = std::move(reader);
    state = rezore_new(rate, channels, make_param_block(), std::move(consumer), std::move(writer));
  }
  ParamBlock& params() { return *state.params; }
  std::vector<float> render(size_t frames) {
    // 123 is far outside the range of the audio, so a sample the render fails to write stands out.
    std::vector<float> out(frames * state.channels, 123.0f);
    rezore_render(state, out.data(), out.size());
    return out;
  }
  // A full ring fails the assertion, but that only returns from this method; the calling test runs
  // on.
  void send(const RezoreCommand& c) { ASSERT_TRUE(commands.push(c)); }
  // Loads pad `slot` with its synthesised sound and starts it looping at velocity 1.
  void play_pad(uint32_t slot) {
    auto pads = synthesize_sampler_pads();
    // The load is queued ahead of the trigger, so the pad has its sound by the time it is started.
    // Nothing happens until the next render call.
    send(make_load_sampler_pad_command(slot, pads[slot].sample));
    RezoreCommand trigger;
    trigger.kind = static_cast<uint8_t>(RezoreCommandKind::TriggerSamplerPad);
    trigger.target = slot;
    trigger.value = 1.0f;
    trigger.flag_a = 1;
    send(trigger);
  }
  void load(uint32_t deck, Ref<DecodedAudio> track, Ref<BeatGrid> grid = make_ref<BeatGrid>()) {
    send(make_load_track_command(deck, 1, 1.0f, std::move(track), std::move(grid)));
  }
  // Reads a field at a byte offset within one deck's record in the latest snapshot. The records
  // follow the header back to back, and T must have the field's exact width. Copying the bytes
  // avoids any alignment demand on the buffer.
  template <class T>
  T deck_field(size_t deck, size_t offset) {
    T v;
    std::memcpy(&v, telemetry.read().data() + kSnapshotHeaderBytes + deck * kDeckSnapshotBytes + offset, sizeof v);
    return v;
  }
  // The publish counter fills the first 8 bytes of the snapshot and is 0 until the first publish.
  uint64_t sequence() {
    uint64_t seq;
    std::memcpy(&seq, telemetry.read().data(), 8);
    return seq;
  }
  template <class T>
  T header_field(size_t offset) {
    T v;
    std::memcpy(&v, telemetry.read().data() + offset, sizeof v);
    return v;
  }
};

TEST(RenderCycle, PublishesOncePerHundredTwentiethOfASecond) {
  struct Case {
    uint32_t rate;
    size_t frames_per_call;
    int calls;
    uint64_t publishes;
  };
  // The period is the rate divided by 120 in whole frames: 400 at 48 kHz, and 367.5 cut to 367 at
  // 44.1 kHz. Frames beyond the period are dropped at a publish: carrying over the 112 left from
  // 512 would make 6 publishes out of the 2560 frames in the first case, not 5. A call publishes
  // at most once, however long it is.
  const Case cases[] = {
      {48000, 256, 10, 5},    // 512 >= 400: every second call
      {48000, 1024, 10, 10},  // every call
      {44100, 367, 4, 4},     // the period is 367 frames at 44.1 kHz
      {44100, 366, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.frames_per_call << " frames");
    Engine e(c.rate);
    for (int i = 0; i < c.calls; ++i) e.render(c.frames_per_call);
    EXPECT_EQ(e.sequence(), c.publishes);
  }
}

TEST(RenderCycle, EmptyBufferAppliesCommandsOnly) {
  Engine e;
  RezoreCommand sandbox;
  sandbox.kind = static_cast<uint8_t>(RezoreCommandKind::SandboxMode);
  sandbox.flag_a = 1;
  e.send(sandbox);
  // With no frames a null buffer is allowed. The command is applied, but nothing counts towards a
  // publish.
  rezore_render(e.state, nullptr, 0);
  EXPECT_TRUE(e.state.sandbox_active);
  EXPECT_EQ(e.sequence(), 0u);
}

TEST(RenderCycle, GovernorFollowsTheMeasuredLoad) {
  Engine e;
  e.state.clock = fake_clock;
  // 1024 frames at 48 kHz last 21333 us; the clock is read twice per call.
  const auto call_with_load = [&](double percent) {
    // One step is the whole measured render time: 80 % gives 17066 us. Each call has more than 400
    // frames, so each one publishes and gives the governor one reading.
    g_step_us = static_cast<int64_t>(21333.3 * percent / 100.0);
    e.render(1024);
  };
  const auto governor_flag = [&] { return (e.header_field<uint32_t>(32) & global_flags::kDspGovernorThrottling) != 0; };
  call_with_load(80);
  call_with_load(80);
  // The middle load breaks the run of two, so the three high calls after it are what engages the
  // governor.
  call_with_load(50);
  call_with_load(80);
  EXPECT_FALSE(governor_flag());
  call_with_load(80);
  call_with_load(80);
  EXPECT_TRUE(governor_flag());
  // Cutting the step to whole microseconds makes the load slightly less than 80, hence the
  // tolerance.
  EXPECT_NEAR(e.header_field<float>(28), 80.0f, 0.1f);
  for (int i = 0; i < 59; ++i) call_with_load(10);
  EXPECT_TRUE(governor_flag());
  call_with_load(10);
  EXPECT_FALSE(governor_flag());
}

TEST(RenderCycle, HeaderOfAFreshEngine) {
  Engine e;
  e.params().set_deck(0, DeckParam::PitchSlider, 1.0f);
  e.params().set_global(GlobalParam::CrossfaderPos, 7.5f);
  e.render(512);
  EXPECT_EQ(e.sequence(), 1u);
  EXPECT_FLOAT_EQ(e.header_field<float>(8), 138.24f);  // 128 x 1.08, also stored in MasterClockBpm
  EXPECT_FLOAT_EQ(e.params().global(GlobalParam::MasterClockBpm), 138.24f);
  EXPECT_EQ(e.header_field<float>(12), 7.5f);  // raw, unclamped
  EXPECT_EQ(e.header_field<uint32_t>(32), global_flags::kAlwaysOn);
  EXPECT_EQ(e.header_field<uint32_t>(36), 48000u);
}

TEST(RenderCycle, DeckRecordsOfAFreshEngine) {
  Engine e;
  e.render(512);
  // 24 is 16 for key lock plus 8 for the master deck.
  const uint32_t expected_flags[] = {24, 16, 16, 16};  // deck 0 is master; key lock is on everywhere
  for (size_t d = 0; d < 4; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(e.deck_field<uint32_t>(d, 76), expected_flags[d]);
    EXPECT_EQ(e.deck_field<uint32_t>(d, 80), 31u);  // activeStemMask
    EXPECT_EQ(e.deck_field<float>(d, 40), 128.0f);  // effectiveBpm
    EXPECT_EQ(e.deck_field<uint64_t>(d, 16), 0u);   // totalFrames
    EXPECT_EQ(e.deck_field<int64_t>(d, 24), -1);    // no loop
  }
}

// The dead-air guard catches a lone deck running out of track; with a second deck playing
// the DJ is mixing and the deck simply stops at its end.
TEST(RenderCycle, DeadAirGuardOnlyForALoneDeck) {
  for (int playing : {1, 2}) {
    SCOPED_TRACE(playing);
    Engine e;
    // Each deck gets a grid of its own, because load takes it over by move.
    const auto grid = [] { return test::grid_of({{0, 0, 120.0}}); };
    for (int d = 0; d < playing; ++d) {
      e.load(static_cast<uint32_t>(d), test::sine_track(220.0, 48000, 5 * 48000), grid());
      e.params().set_deck(static_cast<size_t>(d), DeckParam::Play, 1.0f);
    }
    for (int i = 0; i < 570; ++i) e.render(512);  // 6.1 s: past the end of the 5 s track
    if (playing == 1) {
      EXPECT_EQ(e.params().deck(0, DeckParam::Play), 1.0f);
      EXPECT_EQ(e.deck_field<uint32_t>(0, 76) & (1u << 11), 1u << 11);  // EMERGENCY_LOOP
      // Four beats at 120 BPM last 2 s, or 96000 frames, so the loop runs from 143999 to the
      // track's last frame, 239999.
      EXPECT_EQ(e.deck_field<int64_t>(0, 24), 5 * 48000 - 1 - 96000);  // 4 beats at 120 BPM before the end
      EXPECT_EQ(e.deck_field<int64_t>(0, 32), 5 * 48000 - 1);
    } else {
      // The render itself clears the play parameter when a deck stops at its end.
      EXPECT_EQ(e.params().deck(0, DeckParam::Play), 0.0f);
      EXPECT_EQ(e.params().deck(1, DeckParam::Play), 0.0f);
    }
  }
}

TEST(RenderCycle, NewSampleRateKeepsTheTrackAndRebuildsTheEffects) {
  Engine e;
  e.load(0, test::sine_track(440.0, 44100, 10 * 44100));
  e.params().set_deck(0, DeckParam::Play, 1.0f);
  for (int i = 0; i < 20; ++i) e.render(512);
  const double position = e.state.decks[0].position;
  ASSERT_GT(position, 0.0);
  rezore_set_sample_rate(e.state, 44100, 6);
  EXPECT_EQ(e.state.channels, 6u);
  EXPECT_TRUE(e.state.decks[0].track);
  // Compared exactly: the position must not be rescaled to the new output rate.
  EXPECT_EQ(e.state.decks[0].position, position);
  EXPECT_EQ(e.state.fx[0].sample_rate, 44100u);
  // The look-ahead depends on the rate, so the limiter has to be rebuilt too: 67 frames at 44.1
  // kHz in place of 72.
  EXPECT_EQ(e.state.limiter.length_frames, master_limiter_lookahead_frames(44100));
  rezore_set_sample_rate(e.state, 96000, 1);
  EXPECT_EQ(e.state.channels, 2u);  // fewer than 3 channels count as a stereo pair
}

TEST(RenderCycle, OutputChannelsCarryMasterPhonesAndZeros) {
  // Six channels carry the master on the first pair, the phones on the second and zeros on the
  // rest. Three channels have no room for a phones pair, so the third stays silent.
  for (uint32_t channels : {6u, 2u, 3u}) {
    SCOPED_TRACE(channels);
    Engine e(48000, channels);
    e.params().set_global(GlobalParam::HeadphoneVolume, 1.5f);
    e.params().set_global(GlobalParam::SamplerMasterVolume, 1.5f);
    e.play_pad(0);
    std::vector<float> out(4096 * channels + 1, 123.0f);  // one stray sample beyond the last frame
    rezore_render(e.state, out.data(), out.size());
    float peak_master = 0.0f, peak_phones = 0.0f;
    for (size_t f = 0; f < 4096; ++f) {
      const float* frame = &out[f * channels];
      peak_master = std::max(peak_master, std::fabs(frame[0]));
      if (channels >= 4) {
        peak_phones = std::max(peak_phones, std::fabs(frame[2]));
        EXPECT_LE(std::fabs(frame[0]), 0.99f);
        EXPECT_LE(std::fabs(frame[2]), 0.99f);
        for (size_t k = 4; k < channels; ++k) ASSERT_EQ(frame[k], 0.0f);
      }
      if (channels == 3) {
        ASSERT_EQ(frame[2], 0.0f);
      }
    }
    EXPECT_GT(peak_master, 0.1f);
    if (channels >= 4) {
      EXPECT_GT(peak_phones, 0.01f);
    }
    // A leftover sample that does not fill a frame must be zeroed, not left at 123.
    EXPECT_EQ(out.back(), 0.0f);
  }
}

TEST(RenderCycle, SandboxWithSplitCuePutsThePhonesOnAStereoOutput) {
  Engine e(48000, 2);
  // The pad sounds in the master, so any master signal that still reached the output would break
  // the silence expected below.
  e.play_pad(0);
  e.params().set_global(GlobalParam::SplitCueEnabled, 1.0f);
  RezoreCommand sandbox;
  sandbox.kind = static_cast<uint8_t>(RezoreCommandKind::SandboxMode);
  sandbox.flag_a = 1;
  e.send(sandbox);
  // No deck is cued and the live sum holds no pads: the headphone pair is silent.
  const auto out = e.render(1024);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(e.params().global(GlobalParam::SandboxModeEnabled), 1.0f);
  EXPECT_EQ(e.header_field<uint32_t>(32) & global_flags::kSandboxActive, global_flags::kSandboxActive);
}

TEST(RenderCycle, SandboxFreezesTheGainsAtTheFirstEngage) {
  Engine e;
  RezoreCommand on;
  on.kind = static_cast<uint8_t>(RezoreCommandKind::SandboxMode);
  on.flag_a = 1;
  e.params().set_global(GlobalParam::CrossfaderCurve, 0.0f);
  e.params().set_global(GlobalParam::CrossfaderPos, -1.0f);
  e.params().set_deck(2, DeckParam::ChannelFader, 0.5f);
  e.send(on);
  // The empty render applies the command while the crossfader is still at A; otherwise the capture
  // would see the later position.
  rezore_render(e.state, nullptr, 0);
  e.params().set_global(GlobalParam::CrossfaderPos, 1.0f);
  e.send(on);  // already engaged: not captured again
  rezore_render(e.state, nullptr, 0);
  // A second capture with the crossfader at B would give deck 0 about 0 and deck 1 about 1. Deck 2
  // sits on side A at full crossfader gain, and its fader at 0.5 counts squared, giving 0.25.
  EXPECT_EQ(e.state.sandbox_gains[0], 1.0f);
  EXPECT_NEAR(e.state.sandbox_gains[1], 0.0f, 1e-7f);
  EXPECT_EQ(e.state.sandbox_gains[2], 0.25f);
  RezoreCommand off = on;
  off.flag_a = 0;
  e.send(off);
  rezore_render(e.state, nullptr, 0);
  EXPECT_FALSE(e.state.sandbox_active);
  EXPECT_EQ(e.params().global(GlobalParam::SandboxModeEnabled), 0.0f);
}

TEST(RenderCycle, FallbackAndRecordingShowInTheGlobalFlags) {
  Engine e;
  e.state.audio_fallback = std::make_shared<std::atomic<uint8_t>>(1);
  e.params().set_global(GlobalParam::BoothLockEnabled, 1.0f);
  e.params().set_global(GlobalParam::AutomixActive, 1.0f);
  e.render(512);
  // The whole word is compared, so a flag raised without cause fails as well as a missing one.
  EXPECT_EQ(e.header_field<uint32_t>(32), global_flags::kAlwaysOn | global_flags::kAudioFallbackActive |
                                              global_flags::kBoothLock | global_flags::kAutomixActive);
}

}  // namespace
}  // namespace qv
