// A stopped deck is silent: once it comes to rest its output fades to exactly 0 within 5 ms,
// however it stopped; a start from rest rises from 0; and a pause leaves the master and the
// mix recording at exactly 0, with no DC.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <vector>

#include "audio/recording/wav_recorder.h"
#include "audio/render_state.h"
#include "deck_fixture.h"
#include "temp_dir.h"

namespace qv {
namespace {

using test::DeckRig;
using test::kRate;
constexpr uint32_t kTrackRate = 44100;
constexpr size_t kFiveMs = kRate / 200;
// The speed at and below which the transport no longer moves the position.
constexpr double kStill = 0.000001;

// A square-wave synth bass (55 Hz, ±0.7) with a hi-hat on the off-beats: nearly every sample is
// loud, so the deck stops on a loud one wherever it stops.
Ref<DecodedAudio> square_bass(double seconds) {
  uint32_t noise = 777;
  return test::track_from(kTrackRate, static_cast<uint64_t>(seconds * kTrackRate), [=](uint64_t i) mutable {
    const double t = static_cast<double>(i) / kTrackRate;
    const double bass = std::fmod(t * 55.0, 1.0) < 0.5 ? 0.7 : -0.7;
    noise = noise * 1664525u + 1013904223u;
    const double hat = 0.1 * std::exp(-std::fmod(t + 0.25, 0.5) * 80.0) *
                       (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    return static_cast<float>(bass + hat);
  });
}

// What the DJ does to a deck, by name.
struct Gesture {
  const char* name;
  std::function<void(DeckRig&)> apply;
};

// Largest change from one sample to the next.
float largest_step(const std::vector<float>& x) {
  float step = 0.0f;
  for (size_t i = 1; i < x.size(); ++i) step = std::max(step, std::abs(x[i] - x[i - 1]));
  return step;
}

// A fade over a few milliseconds from a held level below 1 moves less than this per frame; a
// held sample cut to 0 would move by the sample itself (0.3 or more here).
constexpr float kSmoothStep = 0.05f;

TEST(DeckRest, AStoppedDeckFadesToExactSilenceWithinFiveMilliseconds) {
  // The square bass as the bass stem of a song with four silent stems.
  const Ref<DecodedAudio> track = square_bass(4.0);
  auto bass_stems = make_ref<StemSet>();
  bass_stems->frames = track->frames;
  bass_stems->sample_rate = kTrackRate;
  const std::vector<float> silence(track->frames, 0.0f);
  for (StemChannelPair& stem : bass_stems->stems) stem = test::half_stem(silence, silence, kTrackRate);
  bass_stems->stems[static_cast<size_t>(StemIndex::Bass)] = test::half_stem(track->left, track->right, kTrackRate);
  const Gesture stops[] = {
      {"pause with the stop ramp", [](DeckRig& r) { r.set(DeckParam::Play, 0.0f); }},
      {"pause without a stop ramp",
       [](DeckRig& r) {
         r.set(DeckParam::StopRampSec, 0.0f);
         r.set(DeckParam::Play, 0.0f);
       }},
      {"end of the track", [](DeckRig& r) { r.deck.position = 3.9 * kTrackRate; }},
      {"hand on the platter",
       [](DeckRig& r) {
         r.set(DeckParam::JogTouchActive, 1.0f);
         r.set(DeckParam::JogVelocity, 0.0f);
       }},
      {"stem mix, pause",
       [&](DeckRig& r) {
         r.deck.stems = bass_stems;
         r.set(DeckParam::StemVocalGain, 0.8f);
         r.set(DeckParam::Play, 0.0f);
       }},
  };
  for (const Gesture& stop : stops) {
    SCOPED_TRACE(stop.name);
    DeckRig rig;
    rig.load(track);
    rig.set(DeckParam::Play, 1.0f);
    rig.render(kRate / 2);
    stop.apply(rig);
    float last = 0.0f;
    for (size_t frames = 0; std::abs(rig.deck.speed) > kStill; ++frames) {
      ASSERT_LT(frames, 2u * kRate) << "the deck never came to rest";
      rig.render(1);
      last = rig.post_l[0];
    }
    EXPECT_GT(std::abs(last), 0.3f);  // it stopped on a loud sample: a held one would be heard
    rig.render(kFiveMs);
    std::vector<float> fade = rig.post_l;
    fade.insert(fade.begin(), last);
    EXPECT_LE(largest_step(fade), kSmoothStep);
    rig.render(kRate / 2);
    for (const std::vector<float>* out : {&rig.post_l, &rig.post_r, &rig.pre_l, &rig.pre_r}) {
      EXPECT_EQ(std::count(out->begin(), out->end(), 0.0f), static_cast<std::ptrdiff_t>(out->size()));
    }
  }
}

TEST(DeckRest, AStartFromRestRisesFromSilence) {
  const Gesture starts[] = {
      {"play", [](DeckRig& r) { r.set(DeckParam::Play, 1.0f); }},
      {"jog",
       [](DeckRig& r) {
         r.set(DeckParam::JogTouchActive, 1.0f);
         r.set(DeckParam::JogVelocity, 1.0f);
       }},
  };
  for (const Gesture& start : starts) {
    SCOPED_TRACE(start.name);
    DeckRig rig;
    rig.load(square_bass(4.0));
    rig.deck.position = 20.0;  // early in a half-period of the bass, at +0.7
    rig.render(kRate / 10);
    EXPECT_EQ(std::count(rig.post_l.begin(), rig.post_l.end(), 0.0f), kRate / 10) << "a loaded deck at rest";
    start.apply(rig);
    rig.render(kFiveMs);
    EXPECT_LT(std::abs(rig.post_l[0]), 0.001f);
    std::vector<float> rise = rig.post_l;
    rise.insert(rise.begin(), 0.0f);
    EXPECT_LE(largest_step(rise), kSmoothStep);
    EXPECT_GT(rig.post_l.back(), 0.5f);  // and then plays at full level
  }
}

// The whole render with a mix recording running: a deck paused on a loud sample must leave the
// master at exactly 0 and no DC in the file.
TEST(DeckRest, APauseLeavesTheMasterAndTheMixRecordingSilent) {
  test::TempDir dir;
  auto [commands, consumer] = RezoreCommandRing::make();
  auto [telemetry, telemetry_reader] = TelemetryBuffer::make();
  RenderState s = rezore_new(kRate, 2, make_param_block(), std::move(consumer), std::move(telemetry));
  ASSERT_TRUE(commands.push(make_load_track_command(0, 1, 1.0f, square_bass(4.0), make_ref<BeatGrid>())));
  auto created = WavRecorder::create(dir.path() / "mix.wav", kRate);
  ASSERT_TRUE(created.ok()) << created.error();
  const std::filesystem::path path = (*created)->path();
  ASSERT_TRUE(commands.push(make_start_recording_command(*created)));

  std::vector<float> master_l, master_r;
  const auto render = [&](size_t frames) {
    std::vector<float> out(2 * frames);
    rezore_render(s, out.data(), out.size());
    for (size_t i = 0; i < frames; ++i) {
      master_l.push_back(out[2 * i]);
      master_r.push_back(out[2 * i + 1]);
    }
  };
  s.params->set_deck(0, DeckParam::Play, 1.0f);
  render(kRate / 2);
  s.params->set_deck(0, DeckParam::Play, 0.0f);
  while (s.decks[0].speed != 0.0) {
    ASSERT_LT(master_l.size(), 2u * kRate) << "the deck never came to rest";
    render(1);
  }
  EXPECT_GT(std::abs(master_l.back()), 0.3f);
  const size_t silent_from = master_l.size() + kFiveMs;
  render(kRate);
  RezoreCommand stop;
  stop.kind = static_cast<uint8_t>(RezoreCommandKind::StopRecording);
  ASSERT_TRUE(commands.push(stop));
  rezore_render(s, nullptr, 0);
  WavRecorder::wait_all_finished();

  for (size_t i = silent_from; i < master_l.size(); ++i) {
    ASSERT_EQ(master_l[i], 0.0f) << "frame " << i;
    ASSERT_EQ(master_r[i], 0.0f) << "frame " << i;
  }
  // 24-bit stereo after a 44-byte header, one frame per master frame from the first render.
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_EQ(bytes.size(), 44u + 6u * master_l.size());
  size_t loud_before = 0;
  for (size_t frame = 0; frame < master_l.size(); ++frame) {
    for (size_t channel = 0; channel < 2; ++channel) {
      const uint8_t* b = &bytes[44 + 6 * frame + 3 * channel];
      const int32_t sample = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
                                                  static_cast<uint32_t>(b[2]) << 24) >> 8;
      if (frame >= silent_from) {
        ASSERT_EQ(sample, 0) << "frame " << frame;
      }
      if (frame < kRate / 2 && std::abs(sample) > (1 << 21)) ++loud_before;
    }
  }
  EXPECT_GT(loud_before, kRate / 2);  // the recording holds the music before the pause
}

}  // namespace
}  // namespace qv
