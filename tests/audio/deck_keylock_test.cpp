// Key lock and key shift: the time stretch keeps the pitch while the tempo moves, shifts the
// pitch without moving the tempo, and stays out of the way at rest and near unity.
#include <gtest/gtest.h>

#include "audio/deck/keylock.h"
#include "deck_fixture.h"

namespace qv {
namespace {

using test::DeckRig;

constexpr uint32_t kRate = 48000;

// Plays a 1 kHz sine from rest for 1.5 s and answers the strongest frequency of the last second.
double played_frequency(DeckRig& rig, double lo_hz, double hi_hz) {
  rig.load(test::sine_track(1000.0, kRate, 5 * kRate));
  rig.set(DeckParam::Play, 1.0f);
  rig.render(kRate * 3 / 2);
  return test::peak_frequency(rig.post_l, kRate / 2, kRate, kRate, lo_hz, hi_hz);
}

TEST(DeckKeyLock, PitchUpEightPercentKeepsTheKeyOnlyWithKeyLock) {
  DeckRig locked, free;
  locked.set(DeckParam::PitchSlider, 1.0f);  // range 0.08: ratio 1.08
  free.set(DeckParam::PitchSlider, 1.0f);
  free.set(DeckParam::KeyLockEnabled, 0.0f);
  // Each grain restart moves the read point on by (ratio - 1) × hop frames, a phase step the
  // two-grain stretch does not align: a steady tone keeps its pitch to within half the grain
  // rate (48000 / 768 / 2 = 31.25 Hz). Here the step is 1.28 cycles, heard as 1017.5 Hz.
  EXPECT_NEAR(played_frequency(locked, 900.0, 1200.0), 1000.0, 31.25);
  EXPECT_NEAR(played_frequency(free, 900.0, 1200.0), 1080.0, 2.0);
  // Both run at the same tempo.
  EXPECT_DOUBLE_EQ(locked.deck.position, free.deck.position);
}

TEST(DeckKeyLock, KeyShiftOfAnOctaveDoublesThePitchAtTheSameTempo) {
  DeckRig shifted, plain;
  shifted.set(DeckParam::KeyShiftSemitones, 12.0f);
  EXPECT_NEAR(played_frequency(shifted, 1800.0, 2200.0), 2000.0, 2.0);
  played_frequency(plain, 900.0, 1100.0);
  EXPECT_DOUBLE_EQ(shifted.deck.position, plain.deck.position);
}

TEST(DeckKeyLock, GrainsAtUnitRatesReproduceTheTrackHalfAWindowLate) {
  // With pitch 1 and speed 1 both grains read the same frame once each has restarted, so the
  // stretch must give the track back exactly, delayed by the hop. A grain that restarted while
  // at full weight would show up here as a jump.
  KeyLockState s = keylock_window_new(kRate);
  Ref<DecodedAudio> ramp = test::track_from(kRate, 20000, [](uint64_t i) { return static_cast<float>(i) * 1e-4f; });
  const ChannelPairView view = channel_pair_view(ramp.get());
  const double hop = static_cast<double>(s.hop_frames);
  double worst = 0.0;
  for (int k = 0; k < 6 * 1536; ++k) {
    const double position = 5000.0 + k;
    const StereoSample out = keylock_read(s, view, position, 1.0, 1.0, 1.0);
    if (k >= 1536) worst = std::max(worst, static_cast<double>(std::abs(out.left - ramp->left[static_cast<size_t>(position - hop)])));
  }
  EXPECT_LT(worst, 1e-4);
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
