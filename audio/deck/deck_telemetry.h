// One deck's 88-byte record of the telemetry snapshot, little-endian, built by the render at a
// publish from the deck's state and its parameters (audio thread; no allocation).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "audio/deck/deck_state.h"
#include "audio/param_block.h"
#include "audio/telemetry_snapshot.h"

namespace qv {

// Byte offsets inside the record.
namespace deck_snapshot {
inline constexpr size_t kPlayheadFrame = 0;      // f64
inline constexpr size_t kSlipPlayheadFrame = 8;  // f64
inline constexpr size_t kTotalFrames = 16;       // u64
inline constexpr size_t kLoopStartFrame = 24;    // i64, -1 without an active loop
inline constexpr size_t kLoopEndFrame = 32;      // i64
inline constexpr size_t kEffectiveBpm = 40;      // f32
inline constexpr size_t kPitchRatio = 44;        // f32
inline constexpr size_t kBeatPhase = 48;         // f32
inline constexpr size_t kBarPhase = 52;          // f32
inline constexpr size_t kCurrentBeatNumber = 56;  // i32
inline constexpr size_t kVuPeakLeft = 60;        // f32
inline constexpr size_t kVuPeakRight = 64;       // f32
inline constexpr size_t kVuRms = 68;             // f32
inline constexpr size_t kPlatterAngleRad = 72;   // f32
inline constexpr size_t kFlags = 76;             // u32
inline constexpr size_t kActiveStemMask = 80;    // u32
// 84..87 spare, written 0.
}  // namespace deck_snapshot

// Deck flag bits.
enum DeckSnapshotFlag : uint32_t {
  kDeckPlaying = 1u << 0,
  kDeckCueActive = 1u << 1,
  kDeckSync = 1u << 2,
  kDeckMaster = 1u << 3,
  kDeckKeyLock = 1u << 4,
  kDeckSlipActive = 1u << 5,
  kDeckLoopActive = 1u << 6,
  kDeckStemsReady = 1u << 7,
  kDeckStemsAiModel = 1u << 8,
  kDeckEqStemMode = 1u << 9,
  kDeckTrackLoaded = 1u << 10,
  kDeckEmergencyLoop = 1u << 11,
  // Sync is asked for (kDeckSync) but cannot hold: no octave of the track's tempo is within
  // the pitch range of the master's, or the track has no beat.
  kDeckSyncOutOfRange = 1u << 12,
  kDeckSyncNoBeat = 1u << 13,
};

// Fills `out` with the deck's record: positions, loop, tempo and beat values at the play
// position, the meters of the current render call, platter, flags and the unmuted stems.
void deck_telemetry_snapshot(const DeckState& deck, const ParamBlock& params,
                             std::span<uint8_t, kDeckSnapshotBytes> out);

}  // namespace qv
