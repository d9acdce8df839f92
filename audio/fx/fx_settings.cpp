// Reading FX unit settings and the per-call timing; audio thread, once per render call.
#include "audio/fx/fx_settings.h"

#include <cmath>

#include "common/float_util.h"

namespace qv {
namespace {

// Turns one unit's raw parameters into a settings struct, and the master tempo and phase into
// per-call timing. The public functions keep no state, so they can be called in either order. Unit
// parameters go through read, which swaps a non-finite value for that unit's default before a
// switch test, clamp or truncation sees it.
constexpr std::array<std::string_view, kLastFxSlotType + 1> kSlotTypeNames{
    "", "Beat Echo", "Hall Reverb", "Flanger", "Phaser", "Trans Gate", "Bitcrusher", "Dub Tape", "Spiral",
};

struct SlotParams {
  FxParam enabled;
  FxParam type;
  FxParam amount;
};
constexpr std::array<SlotParams, kFxSlotCount> kSlotParams{{
    {FxParam::Slot1Enabled, FxParam::Slot1Type, FxParam::Slot1Param},
    {FxParam::Slot2Enabled, FxParam::Slot2Type, FxParam::Slot2Param},
    {FxParam::Slot3Enabled, FxParam::Slot3Type, FxParam::Slot3Param},
}};

float read(const ParamBlock& params, size_t unit, FxParam p) {
  return finite_or(params.fx(unit, p), fx_param_default(unit, p));
}

uint8_t read_whole(const ParamBlock& params, size_t unit, FxParam p) {
  return saturating_cast<uint8_t>(clamp_nan(read(params, unit, p), 0.0f, 255.0f));
}

}  // namespace

std::string_view fx_slot_type_name(uint8_t type) {
  // The type number is the index, so the table must keep the order of FxSlotType.
  return type <= kLastFxSlotType ? kSlotTypeNames[type] : std::string_view{};
}

FxUnitSettings fx_unit_settings_from_params(const ParamBlock& params, size_t unit) {
  FxUnitSettings s;
  if (unit >= kFxUnitCount) return s;  // disabled
  s.enabled = switch_on(read(params, unit, FxParam::Enabled));
  s.wet_dry = read(params, unit, FxParam::WetDry);
  s.beat_division = read(params, unit, FxParam::BeatDivision);
  s.deck_mask = read_whole(params, unit, FxParam::DeckAssignMask);
  for (size_t i = 0; i < kFxSlotCount; ++i) {
    s.slots[i].enabled = switch_on(read(params, unit, kSlotParams[i].enabled));
    s.slots[i].type = read_whole(params, unit, kSlotParams[i].type);
    s.slots[i].amount = clamp_nan(read(params, unit, kSlotParams[i].amount), 0.0f, 1.0f);
  }
  return s;
}

FxTiming fx_timing(double master_bpm, double master_beat_phase) {
  FxTiming t;
  const float bpm = clamp_nan(static_cast<float>(master_bpm), 50.0f, 220.0f);
  // The clamp above rules out a zero divisor and bounds the beat between about 0.273 s and 1.2 s.
  t.beat_length_sec = 60.0f / bpm;
  t.master_beat_phase = finite_or(static_cast<float>(master_beat_phase), 0.0f);
  return t;
}

}  // namespace qv
