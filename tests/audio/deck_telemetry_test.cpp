// The deck's 88-byte telemetry record: every field at its offset, little-endian.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/deck/deck_telemetry.h"
#include "deck_fixture.h"

namespace qv {
namespace {

namespace o = deck_snapshot;
using Record = std::array<uint8_t, kDeckSnapshotBytes>;

// Reads one field by assembling its bytes lowest first, so the check of the byte order does not
// depend on the host's own. T must be 4 or 8 bytes wide, since any other size would take the
// four-byte copy below.
template <class T>
T read_le(const Record& r, size_t offset) {
  uint64_t bits = 0;
  for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<uint64_t>(r[offset + i]) << (8 * i);
  T value;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&value, &bits, 8);
  } else {
    // Narrowing by value first keeps the low 32 bits, whichever end of the 64-bit word the host
    // stores them at.
    const uint32_t b32 = static_cast<uint32_t>(bits);
    std::memcpy(&value, &b32, 4);
  }
  return value;
}

TEST(DeckTelemetry, EmptyDeckCountsBeatsAt128FromItsPosition) {
  auto params = make_param_block();
  DeckState deck = deck_new(2, 48000);
  // The position counts track frames, so the beat fields ignore the pitch ratio: 5.5 beats give
  // beat 5, phase 0.5 and bar phase 5.5 - 4 = 1.5, while only the tempo is scaled by 1.08.
  deck.position = 44100.0 * 60.0 / 128.0 * 5.5;  // 5.5 beats at 128 BPM, 44.1 kHz
  params->set_deck(2, DeckParam::PitchSlider, 1.0f);
  Record r{};
  // A nonzero fill makes a field the snapshot leaves unwritten show up, including the spare word
  // at offset 84.
  r.fill(0xAA);
  deck_telemetry_snapshot(deck, *params, r);
  EXPECT_EQ(read_le<uint64_t>(r, o::kTotalFrames), 0u);
  EXPECT_EQ(read_le<int64_t>(r, o::kLoopStartFrame), -1);
  EXPECT_EQ(read_le<int64_t>(r, o::kLoopEndFrame), -1);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kEffectiveBpm), 128.0f * 1.08f);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kPitchRatio), 1.08f);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kBeatPhase), 0.5f);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kBarPhase), 1.5f);
  EXPECT_EQ(read_le<int32_t>(r, o::kCurrentBeatNumber), 5);
  EXPECT_EQ(read_le<uint32_t>(r, o::kFlags), kDeckKeyLock);
  // One bit per stem, all five unmuted: 2^5 - 1 = 31.
  EXPECT_EQ(read_le<uint32_t>(r, o::kActiveStemMask), 31u);
  EXPECT_EQ(read_le<uint32_t>(r, 84), 0u);  // spare
}

TEST(DeckTelemetry, LoadedDeckRecordsPositionsLoopMetersAndFlags) {
  // A beat position of -0.25 (before the first anchor): beat -1, phase 0.75, bar 3.75.
  auto params = make_param_block();
  DeckState deck = deck_new(0, 48000);
  auto stems = make_ref<StemSet>();
  stems->model_flag = true;
  deck_load_track(deck, test::constant_track(0.5f, 44100, 100000), test::grid_of({{44100, 0, 120.0}}), 1.0f);
  deck.stems = stems;
  deck.position = 44100.0 - 0.25 * 22050.0;
  deck.slip_position = 1234.5;
  deck.loop_in = 100;
  deck.loop_out = 5000;
  deck.loop_active = deck.emergency_loop = true;
  deck.platter_angle = 1.25f;
  // Peak left, peak right, sum of squares and sample count: the RMS expected below is sqrt(0.72 /
  // 4) = sqrt(0.18), about 0.424.
  deck.tone.meters = {0.5f, 0.25f, 0.18f * 4.0f, 4};
  params->set_deck(0, DeckParam::Play, 1.0f);
  params->set_deck(0, DeckParam::StemKickMute, 1.0f);
  params->set_deck(0, DeckParam::EqMode, 1.0f);
  // No slip parameter is set in this test, yet the slip flag is expected below along with the
  // active roll.
  deck.roll_active = true;
  Record r{};
  deck_telemetry_snapshot(deck, *params, r);
  EXPECT_EQ(read_le<double>(r, o::kPlayheadFrame), deck.position);
  EXPECT_EQ(read_le<double>(r, o::kSlipPlayheadFrame), 1234.5);
  EXPECT_EQ(read_le<uint64_t>(r, o::kTotalFrames), 100000u);
  EXPECT_EQ(read_le<int64_t>(r, o::kLoopStartFrame), 100);
  EXPECT_EQ(read_le<int64_t>(r, o::kLoopEndFrame), 5000);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kEffectiveBpm), 120.0f);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kBeatPhase), 0.75f);
  EXPECT_FLOAT_EQ(read_le<float>(r, o::kBarPhase), 3.75f);
  EXPECT_EQ(read_le<int32_t>(r, o::kCurrentBeatNumber), -1);
  EXPECT_EQ(read_le<float>(r, o::kVuPeakLeft), 0.5f);
  EXPECT_EQ(read_le<float>(r, o::kVuPeakRight), 0.25f);
  EXPECT_NEAR(read_le<float>(r, o::kVuRms), std::sqrt(0.18f), 1e-6f);
  EXPECT_EQ(read_le<float>(r, o::kPlatterAngleRad), 1.25f);
  // The master and key lock bits come from the defaults of a fresh parameter block, where deck 0
  // is the flagged master.
  EXPECT_EQ(read_le<uint32_t>(r, o::kFlags),
            kDeckPlaying | kDeckMaster | kDeckKeyLock | kDeckSlipActive | kDeckLoopActive | kDeckStemsReady |
                kDeckStemsAiModel | kDeckEqStemMode | kDeckTrackLoaded | kDeckEmergencyLoop);
  // The muted kick is stem 3, so its bit is cleared: 31 - 8 = 23.
  EXPECT_EQ(read_le<uint32_t>(r, o::kActiveStemMask), 0b10111u);
}

}  // namespace
}  // namespace qv
