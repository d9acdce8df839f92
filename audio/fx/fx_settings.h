// FX unit settings as the render reads them once per call from a unit's parameter region, and
// the per-call timing the units follow. Read and used on the audio thread; nothing allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/param_block.h"

namespace qv {

// Slot type numbers as the parameters, the engine and the front end use them; 0 and anything
// above 8 leave the slot out.
enum class FxSlotType : uint8_t {
  None = 0,
  BeatEcho = 1,
  HallReverb = 2,
  Flanger = 3,
  Phaser = 4,
  TransGate = 5,
  Bitcrusher = 6,
  DubTape = 7,
  Spiral = 8,
};
inline constexpr uint8_t kLastFxSlotType = 8;
inline constexpr size_t kFxSlotCount = 3;

// The name the user sees for a slot type; empty for none and unknown types.
std::string_view fx_slot_type_name(uint8_t type);

struct FxSlotSettings {
  bool enabled = false;
  uint8_t type = 0;     // 0..255; only 1..8 do anything
  float amount = 0.0f;  // the slot's knob, clamped to 0..1
  // The slot runs an effect this call.
  bool active() const { return enabled && type >= 1 && type <= kLastFxSlotType; }
};

struct FxUnitSettings {
  bool enabled = false;
  float wet_dry = 0.45f;        // raw (finite); at or below 0.001 the unit only lets its echoes fade
  float beat_division = 0.5f;   // raw (finite); delays and the gate clamp it each their own way
  uint8_t deck_mask = 0;        // bit d selects deck d
  std::array<FxSlotSettings, kFxSlotCount> slots{};

  bool applies_to(size_t deck) const { return enabled && deck < 8 && ((deck_mask >> deck) & 1u) != 0; }
};

// Reads unit `unit`'s settings: switches on at 0.5, whole numbers clamped to 0..255 and
// truncated, amounts clamped to 0..1; a value that is not finite counts as its default.
FxUnitSettings fx_unit_settings_from_params(const ParamBlock& params, size_t unit);

// What the units take from the master deck for one render call.
struct FxTiming {
  float master_beat_phase = 0.0f;  // 0..1, fixed for the whole call
  float beat_length_sec = 0.46875f;  // 60 / master tempo clamped to 50..220 BPM
};

// Timing from the master tempo and beat phase of the call. The tempo is clamped to 50..220 BPM
// (NaN counts as 50); a phase that is not finite counts as 0.
FxTiming fx_timing(double master_bpm, double master_beat_phase);

}  // namespace qv
