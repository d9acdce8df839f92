// Stem mix: unity stems play the track itself, mutes and stem EQ mode pick stems, the stem mix
// is read as the track is in every transport mode, and stems stay off a deck that has none.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>

#include "audio/deck/deck_stems.h"
#include "deck_fixture.h"

namespace qv {
namespace {

using test::DeckRig;
using test::kRate;
// One tone per stem (vocal, instrumental, bass, kick, hi-hat), and another for the full track,
// so that what plays can be told apart by frequency. All are whole periods in 0.1 s windows.
constexpr std::array<double, kStemCount> kStemHz{1000.0, 1500.0, 200.0, 100.0, 3000.0};
constexpr double kTrackHz = 5000.0;
constexpr float kAmp = 0.1f;

Ref<StemSet> tone_stems(uint64_t frames) {
  auto set = make_ref<StemSet>();
  set->frames = frames;
  set->sample_rate = kRate;
  for (size_t k = 0; k < kStemCount; ++k) {
    Ref<DecodedAudio> t = test::sine_track(kStemHz[k], kRate, frames, kAmp);
    set->stems[k] = test::half_stem(t->left, t->right, kRate);
  }
  return set;
}

struct StemRig : DeckRig {
  StemRig() {
    load(test::sine_track(kTrackHz, kRate, 4 * kRate, kAmp));
    deck.stems = tone_stems(4 * kRate);
    deck.speed = 1.0;
    set(DeckParam::Play, 1.0f);
  }
  // Level of each tone over the 0.1 s that starts `from` frames into the last render.
  double level(double hz, size_t from) const { return test::goertzel_amplitude(post_l, from, kRate / 10, hz, kRate); }
};

TEST(DeckStems, UnityStemsPlayTheTrackItself) {
  StemRig with_stems;
  DeckRig without;
  without.load(test::sine_track(kTrackHz, kRate, 4 * kRate, kAmp));
  without.deck.speed = 1.0;
  without.set(DeckParam::Play, 1.0f);
  with_stems.render(9600);
  without.render(9600);
  EXPECT_EQ(with_stems.post_l, without.post_l);
}

TEST(DeckStems, MutingVocalsPlaysTheOtherFourWithinTheSmoothingTime) {
  StemRig rig;
  rig.render(4800);
  rig.set(DeckParam::StemVocalMute, 1.0f);
  rig.render(kRate / 5);
  // From 50 ms after the mute: the vocal gain has fallen below its cut-off (5 ms time constant).
  const size_t from = kRate / 20;
  EXPECT_LT(rig.level(kStemHz[0], from), 1e-4);
  for (size_t k = 1; k < kStemCount; ++k) EXPECT_NEAR(rig.level(kStemHz[k], from), kAmp, 0.002) << k;
  EXPECT_LT(rig.level(kTrackHz, from), 1e-4);
}

struct StemEqCase {
  DeckParam knob;
  std::array<bool, kStemCount> silenced;
};

void PrintTo(const StemEqCase& c, std::ostream* os) { *os << "knob " << static_cast<int>(c.knob) << " at 0"; }

class DeckStemEq : public testing::TestWithParam<StemEqCase> {};

TEST_P(DeckStemEq, EqKnobsDriveTheStemsInsteadOfTheBands) {
  const StemEqCase c = GetParam();
  StemRig rig;
  rig.set(DeckParam::EqMode, 1.0f);
  rig.set(c.knob, 0.0f);
  rig.render(kRate / 5);
  for (size_t k = 0; k < kStemCount; ++k) {
    if (c.silenced[k]) EXPECT_LT(rig.level(kStemHz[k], kRate / 20), 1e-4) << k;
    else EXPECT_NEAR(rig.level(kStemHz[k], kRate / 20), kAmp, 0.002) << k;  // no band EQ on stems
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DeckStemEq,
                         testing::Values(StemEqCase{DeckParam::EqHigh, {true, false, false, false, true}},
                                         StemEqCase{DeckParam::EqMid, {false, true, false, false, false}},
                                         StemEqCase{DeckParam::EqLow, {false, false, true, true, false}}));

// Stems that add up to the track, all at one gain just below unity (so the stem mix applies):
// whatever the transport does (key lock, key shift, reverse, a scratch, a stop), the deck must
// play the track at that gain. A mode that read the stems another way (without the stretch,
// say) shows up as a difference of the music's own size.
TEST(DeckStems, TheStemMixIsReadAsTheTrackIsInEveryTransportMode) {
  constexpr float kGain = 0.997f;
  const test::StemmedSong song = test::stemmed_song(44100, 4.0);
  const struct {
    const char* name;
    std::function<void(DeckRig&)> set_up;
    std::function<void(DeckRig&)> halfway;  // after 0.4 of the 0.8 s rendered
  } modes[] = {
      {"key lock at +8 %", [](DeckRig& r) { r.set(DeckParam::PitchSlider, 1.0f); }, [](DeckRig&) {}},
      {"key shift +2", [](DeckRig& r) { r.set(DeckParam::KeyShiftSemitones, 2.0f); }, [](DeckRig&) {}},
      {"key lock in reverse",
       [](DeckRig& r) {
         r.deck.position = 3.0 * 44100;
         r.set(DeckParam::PitchSlider, -1.0f);
         r.set(DeckParam::ReverseMode, 1.0f);
       },
       [](DeckRig&) {}},
      {"scratch",
       [](DeckRig& r) {
         r.set(DeckParam::JogTouchActive, 1.0f);
         r.set(DeckParam::JogVelocity, 1.5f);
       },
       [](DeckRig& r) { r.set(DeckParam::JogVelocity, -0.7f); }},
      {"stop", [](DeckRig& r) { r.set(DeckParam::StopRampSec, 0.1f); },
       [](DeckRig& r) { r.set(DeckParam::Play, 0.0f); }},
  };
  for (const auto& mode : modes) {
    SCOPED_TRACE(mode.name);
    DeckRig stems, track;
    for (DeckRig* r : {&stems, &track}) {
      r->load(song.track);
      r->set(DeckParam::Play, 1.0f);
      mode.set_up(*r);
    }
    stems.deck.stems = song.stems;
    stems.deck.tone.stem_gains.fill(kGain);
    for (DeckParam p : {DeckParam::StemVocalGain, DeckParam::StemInstGain, DeckParam::StemBassGain,
                        DeckParam::StemKickGain, DeckParam::StemHiHatGain}) {
      stems.set(p, kGain);
    }
    std::vector<float> played[2];
    for (int half = 0; half < 2; ++half) {
      if (half == 1) {
        mode.halfway(stems);
        mode.halfway(track);
      }
      stems.render(kRate * 2 / 5);
      track.render(kRate * 2 / 5);
      played[0].insert(played[0].end(), stems.post_l.begin(), stems.post_l.end());
      played[1].insert(played[1].end(), track.post_l.begin(), track.post_l.end());
    }
    ASSERT_GT(test::rms(played[1], 0, played[1].size()), 0.05);  // the mode plays music
    double worst = 0.0;
    for (size_t i = 0; i < played[0].size(); ++i) {
      worst = std::max(worst, static_cast<double>(std::abs(played[0][i] - kGain * played[1][i])));
    }
    EXPECT_LT(worst, 1e-4);
  }
}

// The stems stay half floats and are widened as they are read: the F16C instructions and the
// portable conversion must give the deck the same floats, at the stem's ends and for halves of
// every size (subnormals included).
TEST(DeckStems, TheF16cAndPortableStemReadsAgreeBitForBit) {
  uint32_t seed = 2024;
  std::vector<float> left(3000), right(3000);
  for (size_t i = 0; i < left.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float scale = std::ldexp(1.0f, -static_cast<int>(seed % 26));  // 1 down to 2^-25
    left[i] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    right[i] = -0.5f * left[i];
  }
  auto set = make_ref<StemSet>();
  for (size_t k = 0; k < kStemCount; ++k) set->stems[k] = test::half_stem(left, right, kRate);
  ToneState tone;
  tone.stem_gains = {0.8f, 1.0f, 0.3f, 0.0f, 1.5f};
  const StemViews views = stem_views(set.get());
  StemMixView fast = stem_mix_view(tone, views);
  StemMixView portable = fast;
  portable.f16c = false;
  if (!fast.f16c) GTEST_SKIP() << "this processor has no F16C";
  for (double x = -2.0; x < 3002.0; x += 0.37) {
    const StereoSample a = resample_read(fast, x);
    const StereoSample b = resample_read(portable, x);
    ASSERT_EQ(std::bit_cast<uint32_t>(a.left), std::bit_cast<uint32_t>(b.left)) << x;
    ASSERT_EQ(std::bit_cast<uint32_t>(a.right), std::bit_cast<uint32_t>(b.right)) << x;
  }
  std::vector<float> mono_fast(3010), mono_portable(3010);
  mono_run(fast, -3, mono_fast.size(), mono_fast.data());
  mono_run(portable, -3, mono_portable.size(), mono_portable.data());
  for (size_t i = 0; i < mono_fast.size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(mono_fast[i]), std::bit_cast<uint32_t>(mono_portable[i])) << i;
  }
}

TEST(DeckStems, WithoutStemsTheStemModeLeavesTheBandEqWorking) {
  DeckRig rig;
  rig.load(test::sine_track(1000.0, kRate, kRate, kAmp));
  rig.deck.speed = 1.0;
  rig.set(DeckParam::Play, 1.0f);
  rig.set(DeckParam::EqMode, 1.0f);
  rig.set(DeckParam::EqMid, 0.0f);
  rig.render(kRate / 2);
  EXPECT_LT(test::goertzel_amplitude(rig.post_l, kRate / 4, kRate / 10, 1000.0, kRate), kAmp * 0.03);
}

TEST(DeckStems, StemGainsSmoothWithFiveMillisecondTimeConstant) {
  ToneState tone;
  tone_prepare(tone, kRate);
  auto params = make_param_block();
  params->set_deck(0, DeckParam::StemBassGain, 0.0f);
  for (int i = 0; i < 240; ++i) stems_update_gains(tone, *params, 0, false, DeckFusion{});
  EXPECT_NEAR(tone.stem_gains[2], std::exp(-1.0), 1e-3);  // one time constant: 1/e left
  EXPECT_EQ(tone.stem_gains[0], 1.0f);
  EXPECT_TRUE(stem_mix_applies(tone, true, false));
  EXPECT_FALSE(stem_mix_applies(tone, false, true));
}

}  // namespace
}  // namespace qv
