// Building a deck's telemetry record (audio thread; no allocation).
#include "audio/deck/deck_telemetry.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "audio/deck/deck_grid.h"
#include "audio/deck/deck_params.h"
#include "common/float_util.h"

namespace qv {
namespace {

// The type of `value` decides how many bytes go out, so callers cast to the width listed beside
// each offset. The offset itself is not checked against the span.
template <class T>
void put_le(std::span<uint8_t, kDeckSnapshotBytes> out, size_t offset, T value) {
  store_le(out.data() + offset, value);
}

}  // namespace

void deck_telemetry_snapshot(const DeckState& deck, const ParamBlock& params,
                             std::span<uint8_t, kDeckSnapshotBytes> out) {
  namespace o = deck_snapshot;
  const size_t d = deck.deck_index;
  // Clears the whole record first, because the spare bytes at its end are not written below and
  // must read 0.
  std::memset(out.data(), 0, out.size());

  put_le(out, o::kPlayheadFrame, deck.position);
  put_le(out, o::kSlipPlayheadFrame, deck.slip_position);
  put_le(out, o::kTotalFrames, static_cast<uint64_t>(deck.track ? deck.track->frames : 0));
  // A loop bound past 2^63 (only from a raw SetLoop) is shown at the i64 limit, not wrapped negative.
  const auto as_i64 = [](uint64_t v) { return v > INT64_MAX ? INT64_MAX : static_cast<int64_t>(v); };
  const bool loop = deck.loop_active;
  // Both bounds read -1 without an active loop, since 0 is a valid loop start and could not mark
  // its absence.
  put_le(out, o::kLoopStartFrame, loop ? as_i64(deck.loop_in) : int64_t{-1});
  put_le(out, o::kLoopEndFrame, loop ? as_i64(deck.loop_out) : int64_t{-1});

  const double pitch_ratio = deck_pitch_ratio(params, d);
  // The tempo as heard: a 120 BPM grid at pitch ratio 1.05 reports 126.
  put_le(out, o::kEffectiveBpm, static_cast<float>(deck_tempo_bpm(deck) * pitch_ratio));
  put_le(out, o::kPitchRatio, static_cast<float>(pitch_ratio));
  const double beat = deck_beat_position(deck);
  put_le(out, o::kBeatPhase, static_cast<float>(beat_phase_of(beat)));
  // fmod keeps the sign of its input, so a position ahead of the first beat needs the wrap: beat
  // -1.5 gives -1.5, then 2.5.
  double bar = std::fmod(beat, 4.0);
  if (bar < 0.0) bar += 4.0;
  put_le(out, o::kBarPhase, static_cast<float>(bar));
  // Floors rather than truncates, so beat -0.5 counts as -1 and not as a second beat 0. The cast
  // saturates because converting an out-of-range double to an integer is undefined.
  put_le(out, o::kCurrentBeatNumber, saturating_cast<int32_t>(std::floor(beat)));

  const DeckMeters& m = deck.tone.meters;
  put_le(out, o::kVuPeakLeft, m.peak_left);
  put_le(out, o::kVuPeakRight, m.peak_right);
  // The sum already holds the mean of both channels per frame, so dividing by the frame count is
  // enough. A count of 0 would give 0/0, a NaN.
  put_le(out, o::kVuRms, m.count > 0 ? std::sqrt(m.sum_squares / static_cast<float>(m.count)) : 0.0f);
  put_le(out, o::kPlatterAngleRad, deck.platter_angle);

  uint32_t flags = 0;
  const auto flag_if = [&](bool on, uint32_t bit) { flags |= on ? bit : 0u; };
  flag_if(deck_on(params, d, DeckParam::Play), kDeckPlaying);
  flag_if(deck_on(params, d, DeckParam::CueActive), kDeckCueActive);
  flag_if(deck_on(params, d, DeckParam::SyncEnabled), kDeckSync);
  flag_if(deck_on(params, d, DeckParam::MasterDeckFlag), kDeckMaster);
  flag_if(deck_on(params, d, DeckParam::KeyLockEnabled), kDeckKeyLock);
  // A loop roll counts as slip too: the transport lets the slip position run on during one, even
  // with SlipMode off.
  flag_if(deck_on(params, d, DeckParam::SlipMode) || deck.roll_active, kDeckSlipActive);
  flag_if(deck.loop_active, kDeckLoopActive);
  flag_if(static_cast<bool>(deck.stems), kDeckStemsReady);
  flag_if(deck.stems && deck.stems->model_flag, kDeckStemsAiModel);
  flag_if(deck_on(params, d, DeckParam::EqMode), kDeckEqStemMode);
  flag_if(static_cast<bool>(deck.track), kDeckTrackLoaded);
  flag_if(deck.emergency_loop, kDeckEmergencyLoop);
  // These two come from the state the sync left behind, not from a switch, so they can be set
  // together with kDeckSync.
  flag_if(deck.sync_state == SyncState::OutOfRange, kDeckSyncOutOfRange);
  flag_if(deck.sync_state == SyncState::NoBeat, kDeckSyncNoBeat);
  put_le(out, o::kFlags, flags);

  constexpr DeckParam kMutes[] = {DeckParam::StemVocalMute, DeckParam::StemInstMute, DeckParam::StemBassMute,
                                  DeckParam::StemKickMute, DeckParam::StemHiHatMute};
  uint32_t stems = 0;
  // Bit k follows the order of kMutes, and a set bit means unmuted: muting only the second stem
  // gives 11101 in binary, 29. The switches alone decide, whether or not stems are attached.
  for (uint32_t k = 0; k < 5; ++k) stems |= deck_on(params, d, kMutes[k]) ? 0u : (1u << k);
  put_le(out, o::kActiveStemMask, stems);
}

}  // namespace qv
