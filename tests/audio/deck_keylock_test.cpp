// Key lock and key shift: the time stretch keeps the pitch while the tempo moves, shifts the
// pitch without moving the tempo, and stays out of the way at rest and near unity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "audio/deck/keylock.h"
#include "deck_fixture.h"
#include "tone_bands.h"

namespace qv {
namespace {

using test::DeckRig;
using test::kRate;

// Plays a 1 kHz sine from rest for 1.5 s and answers the strongest frequency of the last second.
double played_frequency(DeckRig& rig, double lo_hz, double hi_hz) {
  rig.load(test::sine_track(1000.0, kRate, 5 * kRate));
  rig.set(DeckParam::Play, 1.0f);
  rig.render(kRate * 3 / 2);
  return test::peak_frequency(rig.post_l, kRate / 2, kRate, kRate, lo_hz, hi_hz);
}

// A 1 kHz track at 44.1 kHz played with key lock at ±8 %, on both output rates. Each grain
// restart must continue the tone in phase: an unaligned restart steps the phase by up to half
// a cycle, which is heard as a detuning of tens of cents and smears energy into side bands.
TEST(DeckKeyLock, KeyLockKeepsASteadyTonesPitchLevelAndPurity) {
  constexpr uint32_t kTrackRate = 44100;
  constexpr float kAmplitude = 0.5f;
  const struct {
    uint32_t output_rate;
    float pitch_slider;  // range 0.08: ratio 1.08 or 0.92
    bool reverse;        // grains read backwards and restart behind the play position
  } cases[] = {{44100, 1.0f, false}, {44100, -1.0f, false}, {48000, 1.0f, false}, {48000, -1.0f, false},
               {48000, 1.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.output_rate << " Hz, slider " << c.pitch_slider << (c.reverse ? ", reverse" : ""));
    DeckRig locked(c.output_rate), free(c.output_rate);
    for (DeckRig* r : {&locked, &free}) {
      r->load(test::sine_track(1000.0, kTrackRate, 6 * kTrackRate, kAmplitude));
      r->set(DeckParam::PitchSlider, c.pitch_slider);
      if (c.reverse) {
        r->deck.position = 5.9 * kTrackRate;
        r->set(DeckParam::ReverseMode, 1.0f);
      }
      r->set(DeckParam::Play, 1.0f);
    }
    free.set(DeckParam::KeyLockEnabled, 0.0f);
    const size_t settle = c.output_rate / 4;  // the start ramp and the first grains
    locked.render(settle + 4 * c.output_rate);
    free.render(settle + 4 * c.output_rate);
    for (size_t second = 0; second < 4; ++second) {
      const test::ToneSpectrum m = test::measure_tone_bands(&locked.post_l[settle + second * c.output_rate],
                                                               c.output_rate, c.output_rate, 900.0, 1100.0, 20.0);
      EXPECT_NEAR(test::cents(m.peak_hz, 1000.0), 0.0, 1.0) << "second " << second << ": " << m.peak_hz << " Hz";
      // -35 dB is what key lock must reach; restarts placed between frames reach about -80 dB,
      // whole-frame placement only about -40 dB, so this also holds the finer placement.
      EXPECT_LE(m.out_of_band_db, -60.0) << "second " << second;
      EXPECT_NEAR(test::db(m.rms / (kAmplitude / std::sqrt(2.0))), 0.0, 0.5) << "second " << second;
    }
    // Without key lock the same slider moves the pitch with the tempo; both keep one tempo.
    const test::ToneSpectrum plain = test::measure_tone_bands(&free.post_l[settle], c.output_rate, c.output_rate,
                                                                 800.0, 1200.0, 20.0);
    EXPECT_NEAR(plain.peak_hz, 1000.0 * (1.0 + 0.08 * c.pitch_slider), 0.5);
    EXPECT_DOUBLE_EQ(locked.deck.position, free.deck.position);
  }
}

// A short clip with the parts that trouble a stretcher: chords that change, decaying kicks and
// noise bursts, ending in silence.
Ref<DecodedAudio> music_clip(uint32_t rate, double seconds) {
  const auto frames = static_cast<uint64_t>(seconds * rate);
  uint32_t noise = 12345;
  return test::track_from(rate, frames, [=](uint64_t i) mutable {
    const double t = static_cast<double>(i) / rate;
    const double chord_root = (static_cast<int>(t * 2.0) % 2 == 0) ? 220.0 : 246.94;
    double x = 0.0;
    for (double ratio : {1.0, 1.26, 1.5}) x += 0.12 * std::sin(2.0 * std::numbers::pi * chord_root * ratio * t);
    const double beat = std::fmod(t, 0.5);
    x += 0.5 * std::exp(-beat * 18.0) * std::sin(2.0 * std::numbers::pi * 60.0 * beat);
    noise = noise * 1664525u + 1013904223u;
    const double off_beat = std::fmod(t + 0.25, 0.5);
    x += 0.1 * std::exp(-off_beat * 60.0) * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
    const double fade = std::clamp((seconds - 0.3 - t) / 0.2, 0.0, 1.0);
    return static_cast<float>(x * fade);
  });
}

TEST(DeckKeyLock, AStretchedClipKeepsItsLengthAndLevel) {
  for (const float slider : {1.0f, -1.0f}) {
    SCOPED_TRACE(testing::Message() << "slider " << slider);
    DeckRig locked, free;
    std::vector<float> played[2];
    size_t stopped_at[2] = {0, 0};
    int which = 0;
    for (DeckRig* r : {&locked, &free}) {
      r->load(music_clip(44100, 4.0));
      r->set(DeckParam::PitchSlider, slider);
      r->set(DeckParam::StopRampSec, 0.0f);
      r->set(DeckParam::Play, 1.0f);
      if (r == &free) r->set(DeckParam::KeyLockEnabled, 0.0f);
      // Block by block until the end of the track stops the deck.
      while (r->get(DeckParam::Play) >= 0.5f && played[which].size() < 10 * kRate) {
        r->render(256);
        played[which].insert(played[which].end(), r->post_l.begin(), r->post_l.end());
      }
      stopped_at[which] = played[which].size();
      ++which;
    }
    EXPECT_EQ(stopped_at[0], stopped_at[1]);
    // The clip's length at the new tempo, plus half the 20 ms start ramp, to within a block.
    EXPECT_NEAR(static_cast<double>(stopped_at[0]), 4.0 * kRate / (1.0 + 0.08 * slider) + 0.01 * kRate, 256.0);
    const double level_locked = test::rms(played[0], 0, played[0].size());
    const double level_free = test::rms(played[1], 0, played[1].size());
    EXPECT_NEAR(test::db(level_locked / level_free), 0.0, 0.5);
  }
}

// The stem faders choose what plays, never how it is read: with key lock on, the song's 1 kHz
// vocal keeps its pitch whether the deck plays its full track (stem gains at 1) or its stem mix
// (a stem gain moved, or stem EQ), and a key shift moves it by the same interval in both.
TEST(DeckKeyLock, KeyLockAndKeyShiftHoldInTheStemMix) {
  constexpr uint32_t kTrackRate = 44100;
  const test::StemmedSong song = test::stemmed_song(kTrackRate, 5.0);
  const double two_semitones = 1000.0 * std::exp2(2.0 / 12.0);  // 1122.46 Hz
  const struct {
    const char* name;
    float vocal_gain;
    bool stem_eq;
    float key_shift;
    double expected_hz;
  } cases[] = {
      {"full track", 1.0f, false, 0.0f, 1000.0},          {"vocal at 0.8", 0.8f, false, 0.0f, 1000.0},
      {"stem EQ", 1.0f, true, 0.0f, 1000.0},              {"full track, +2", 1.0f, false, 2.0f, two_semitones},
      {"vocal at 0.8, +2", 0.8f, false, 2.0f, two_semitones},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeckRig rig;
    rig.load(song.track);
    rig.deck.stems = song.stems;
    rig.set(DeckParam::PitchSlider, 1.0f);  // +8 %
    rig.set(DeckParam::KeyShiftSemitones, c.key_shift);
    rig.set(DeckParam::StemVocalGain, c.vocal_gain);
    rig.set(DeckParam::EqMode, c.stem_eq ? 1.0f : 0.0f);
    rig.set(DeckParam::Play, 1.0f);
    rig.render(kRate * 4);
    const size_t from = kRate / 4;  // past the start ramp
    const test::ToneSpectrum m = test::measure_tone_bands(&rig.post_l[from], 3 * kRate, kRate, 900.0, 1250.0, 20.0);
    EXPECT_NEAR(test::cents(m.peak_hz, c.expected_hz), 0.0, 1.0) << m.peak_hz << " Hz";
    // The vocal plays at its stem gain: the stem mix, not the track, when the gain is moved.
    const double level = test::goertzel_amplitude(rig.post_l, from, 3 * kRate, m.peak_hz, kRate);
    EXPECT_NEAR(test::db(level / (0.25 * c.vocal_gain)), 0.0, 0.5);
  }
}

// The clicks of a click track after the start ramp (which plays the first one slowed down
// without key lock), in output frames: where each click's sharp edge (the second difference)
// peaks within 5 ms of first passing a threshold.
std::vector<double> click_frames(const std::vector<float>& x) {
  const auto edge = [&](size_t i) { return std::abs(static_cast<double>(x[i]) - 2.0 * x[i - 1] + x[i - 2]); };
  std::vector<double> clicks;
  for (size_t i = kRate / 10; i + kRate / 200 < x.size(); ++i) {
    if (edge(i) < 0.05) continue;
    size_t peak = i;
    for (size_t j = i; j < i + kRate / 200; ++j) {
      if (edge(j) > edge(peak)) peak = j;
    }
    clicks.push_back(static_cast<double>(peak));
    i += kRate / 10;  // the clicks are half a second apart
  }
  return clicks;
}

// A synced key-locked deck must sound its beats with a plain deck at the same position: the
// grains are centred on the play position. Grains half a window behind it played every click
// 16 to 18 ms late.
TEST(DeckKeyLock, KeyLockPlaysAClickTrackOnTimeWithThePlainRead) {
  constexpr uint32_t kTrackRate = 44100;
  // A 2 ms burst of 4 kHz every half second, over silence.
  Ref<DecodedAudio> clicks = test::track_from(kTrackRate, 12 * kTrackRate, [](uint64_t i) {
    const double beat = std::fmod(static_cast<double>(i) / kTrackRate, 0.5);
    if (beat >= 0.002) return 0.0f;
    return static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 4000.0 * beat) *
                              std::sin(std::numbers::pi * beat / 0.002));
  });
  for (const float slider : {1.0f, -1.0f}) {
    SCOPED_TRACE(testing::Message() << "slider " << slider);
    DeckRig locked, plain;
    for (DeckRig* r : {&locked, &plain}) {
      r->load(clicks);
      r->set(DeckParam::PitchSlider, slider);
      r->set(DeckParam::Play, 1.0f);
    }
    plain.set(DeckParam::KeyLockEnabled, 0.0f);
    locked.render(10 * kRate);
    plain.render(10 * kRate);
    const std::vector<double> on_time = click_frames(plain.post_l);
    const std::vector<double> stretched = click_frames(locked.post_l);
    ASSERT_GE(on_time.size(), 18u);
    ASSERT_EQ(stretched.size(), on_time.size());
    for (size_t k = 0; k < on_time.size(); ++k) {
      EXPECT_LE(std::abs(stretched[k] - on_time[k]), kRate / 1000.0) << "click " << k;
    }
  }
}

TEST(DeckKeyLock, KeyShiftOfAnOctaveDoublesThePitchAtTheSameTempo) {
  DeckRig shifted, plain;
  shifted.set(DeckParam::KeyShiftSemitones, 12.0f);
  EXPECT_NEAR(played_frequency(shifted, 1800.0, 2200.0), 2000.0, 2.0);
  played_frequency(plain, 900.0, 1100.0);
  EXPECT_DOUBLE_EQ(shifted.deck.position, plain.deck.position);
}

TEST(DeckKeyLock, GrainsAtUnitRatesReproduceTheTrackAtThePlayPosition) {
  // With pitch 1 and speed 1 both grains read the play position itself, from the first read
  // on: the stretch must give the track back exactly and without delay. A grain centred away
  // from the position, one that restarted while at full weight, or one a frame off the grain
  // it continues would show up here as an offset or a step.
  KeyLockState s = keylock_window_new(kRate);
  Ref<DecodedAudio> ramp = test::track_from(kRate, 20000, [](uint64_t i) { return static_cast<float>(i) * 1e-4f; });
  const ChannelPairView view = channel_pair_view(ramp.get());
  double worst = 0.0;
  for (int k = 0; k < 6 * 1536; ++k) {
    const double position = 5000.0 + k;
    const StereoSample out = keylock_read(s, view, position, 1.0, 1.0, 1.0);
    worst = std::max(worst, static_cast<double>(std::abs(out.left - ramp->left[static_cast<size_t>(position)])));
  }
  EXPECT_LT(worst, 1e-5);  // a tenth of one frame's step
}

TEST(DeckKeyLock, TheRestartSearchFindsTheContinuationWithinHalfAHop) {
  KeyLockState s = keylock_window_new(kRate);  // hop 768: the search reaches about ±384 frames
  uint32_t seed = 99;
  Ref<DecodedAudio> noise = test::track_from(kRate, 20000, [&](uint64_t) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
  });
  const ChannelPairView view = channel_pair_view(noise.get());
  const struct {
    double from, nominal, dir, expected;
  } cases[] = {
      {8000.0, 8200.0, 1.0, 8000.0},     // noise matches itself only where it continues
      {8000.25, 7800.6, -1.0, 8000.25},  // a fraction of a frame is kept, backwards as well
      {120.0, 300.0, 1.0, 120.0},        // near the start of the track
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(keylock_best_restart(s, view, c.from, c.nominal, c.dir), c.expected, 0.05) << c.from;
  }
  // Out of reach, the search stays within half a hop of the nominal place.
  EXPECT_LE(std::abs(keylock_best_restart(s, view, 8000.0, 9000.0, 1.0) - 9000.0), 384.0);
  // Silence (or nothing to continue) leaves the grain where it would have started.
  Ref<DecodedAudio> silence = test::constant_track(0.0f, kRate, 20000);
  EXPECT_EQ(keylock_best_restart(s, channel_pair_view(silence.get()), 8000.0, 8200.0, 1.0), 8200.0);
  EXPECT_EQ(keylock_best_restart(s, view, 30000.0, 8200.0, 1.0), 8200.0);
}

TEST(DeckKeyLock, AStoppedDeckWithKeyLockHoldsStill) {
  // At rest the grains would replay the 32 ms around the position over and over; a stopped deck
  // must sound as it does without key lock.
  DeckRig locked, free;
  for (DeckRig* r : {&locked, &free}) {
    r->load(test::sine_track(1000.0, kRate, kRate));
    r->deck.position = 10000.0;
    r->set(DeckParam::PitchSlider, 1.0f);
  }
  free.set(DeckParam::KeyLockEnabled, 0.0f);
  locked.render(4800);
  free.render(4800);
  EXPECT_EQ(locked.post_l, free.post_l);
}

TEST(DeckKeyLock, RatioWithinTwoThousandthsOfUnityReadsPlainly) {
  // PitchSlider × PitchRangePct = 0.001: no time stretch, the same samples as key lock off.
  DeckRig locked, free;
  for (DeckRig* r : {&locked, &free}) {
    r->load(test::sine_track(1000.0, kRate, kRate));
    r->set(DeckParam::Play, 1.0f);
    r->set(DeckParam::PitchSlider, 0.0125f);
  }
  free.set(DeckParam::KeyLockEnabled, 0.0f);
  locked.render(9600);
  free.render(9600);
  EXPECT_EQ(locked.post_l, free.post_l);
}

}  // namespace
}  // namespace qv
