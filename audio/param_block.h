// The parameter block: 2048 shared 32-bit floats that steer the engine. Any thread writes an
// element with one relaxed store; the audio thread reads elements directly on every buffer.
// No ordering between elements is needed: nothing relies on two parameters changing together.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv {
namespace json {
class Value;
}

inline constexpr size_t kParamBlockSize = 2048;
inline constexpr size_t kDeckCount = 4;
inline constexpr size_t kFxUnitCount = 2;

enum class GlobalParam : uint16_t {
  MasterVolume = 0,
  MasterBalance = 1,
  BoothVolume = 2,
  CrossfaderPos = 3,
  CrossfaderCurve = 4,
  HeadphoneMix = 5,
  HeadphoneVolume = 6,
  SplitCueEnabled = 7,
  SandboxModeEnabled = 8,
  MasterLimiterEnabled = 9,
  MasterClockBpm = 10,
  SamplerMasterVolume = 11,
  MicGain = 12,
  MicAutoDuckDb = 13,
  MicEnabled = 14,
  CrossfaderFusionEnabled = 15,
  RecordingActive = 16,
  AutomixActive = 17,
  BoothLockEnabled = 18,
  EmergencyLoopArmed = 19,
  SmartAutoplayTrimEnabled = 20,
};

// Indices 28 to 31 carry no parameter: the stem block starts at 32.
enum class DeckParam : uint16_t {
  Play = 0,
  CueActive = 1,
  SyncEnabled = 2,
  MasterDeckFlag = 3,
  SlipMode = 4,
  ReverseMode = 5,
  PitchSlider = 6,
  PitchRangePct = 7,
  KeyLockEnabled = 8,
  KeyShiftSemitones = 9,
  VinylModeEnabled = 10,
  StartRampSec = 11,
  StopRampSec = 12,
  TrimGainNorm = 13,
  AutoGainLinear = 14,
  EqMode = 15,
  EqHigh = 16,
  EqMid = 17,
  EqLow = 18,
  ColorFilter = 19,
  ChannelFader = 20,
  CrossfaderAssign = 21,
  PflCueEnabled = 22,
  QuantizeEnabled = 23,
  QuantizeSnapBeats = 24,
  JogTouchActive = 25,
  JogVelocity = 26,
  PitchNudge = 27,
  StemVocalGain = 32,
  StemInstGain = 33,
  StemBassGain = 34,
  StemKickGain = 35,
  StemHiHatGain = 36,
  StemVocalMute = 37,
  StemInstMute = 38,
  StemBassMute = 39,
  StemKickMute = 40,
  StemHiHatMute = 41,
  StemFxRoutingMask = 42,
};

enum class FxParam : uint16_t {
  Enabled = 0,
  WetDry = 1,
  BeatDivision = 2,
  DeckAssignMask = 3,
  Slot1Enabled = 4,
  Slot1Type = 5,
  Slot1Param = 6,
  Slot2Enabled = 7,
  Slot2Type = 8,
  Slot2Param = 9,
  Slot3Enabled = 10,
  Slot3Type = 11,
  Slot3Param = 12,
  StemMask = 13,
};

struct ParamName {
  std::string_view name;
  uint16_t index;
};

// The names of each list in list order, with their indices.
std::span<const ParamName> global_param_names();
std::span<const ParamName> deck_param_names();
std::span<const ParamName> fx_param_names();

constexpr size_t global_element(GlobalParam p) { return static_cast<size_t>(p); }
constexpr size_t deck_element(size_t deck, DeckParam p) {
  return 256 * (deck + 1) + static_cast<size_t>(p);
}
constexpr size_t fx_element(size_t unit, FxParam p) { return 1280 + 64 * unit + static_cast<size_t>(p); }

// A switch is on at 0.5 or more; NaN is off.
constexpr bool switch_on(float value) { return value >= 0.5f; }

class ParamBlock {
 public:
  ParamBlock() {
    for (auto& v : values_) v.store(0.0f, std::memory_order_relaxed);
  }

  // relaxed: each element is an independent value; no reader relies on ordering between elements.
  float get(size_t element) const { return values_[element].load(std::memory_order_relaxed); }
  void set(size_t element, float value) { values_[element].store(value, std::memory_order_relaxed); }

  float global(GlobalParam p) const { return get(global_element(p)); }
  float deck(size_t d, DeckParam p) const { return get(deck_element(d, p)); }
  float fx(size_t u, FxParam p) const { return get(fx_element(u, p)); }
  void set_global(GlobalParam p, float v) { set(global_element(p), v); }
  void set_deck(size_t d, DeckParam p, float v) { set(deck_element(d, p), v); }
  void set_fx(size_t u, FxParam p, float v) { set(fx_element(u, p), v); }

 private:
  alignas(64) std::array<std::atomic<float>, kParamBlockSize> values_;
};
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(sizeof(std::atomic<float>) == 4);

// Writes every default into a fresh (all-zero) block. Called once before any other thread sees it.
void init_rezore_parameter_defaults(ParamBlock& block);

// Makes a block with the defaults in place.
std::shared_ptr<ParamBlock> make_param_block();

// The default of one parameter: the render uses it in place of a value that is not finite.
float global_param_default(GlobalParam p);
float deck_param_default(size_t deck, DeckParam p);
float fx_param_default(size_t unit, FxParam p);

// Reads a parameter for the render: a value that is not finite counts as the parameter's
// default, so no NaN or infinity from a command, controller or script reaches a position,
// a filter state or an index.
inline float global_param_for_render(const ParamBlock& params, GlobalParam p) {
  const float v = params.global(p);
  return std::isfinite(v) ? v : global_param_default(p);
}
inline float deck_param_for_render(const ParamBlock& params, size_t deck, DeckParam p) {
  const float v = params.deck(deck, p);
  return std::isfinite(v) ? v : deck_param_default(deck, p);
}
inline float fx_param_for_render(const ParamBlock& params, size_t unit, FxParam p) {
  const float v = params.fx(unit, p);
  return std::isfinite(v) ? v : fx_param_default(unit, p);
}

// Parameter arguments as they arrive in a command: a string holding the name, or an object
// whose single member is the name with a null value. Answers the parameter's index.
Result<GlobalParam> global_param_from_name(const json::Value& arg);
Result<DeckParam> deck_param_from_name(const json::Value& arg);
Result<FxParam> fx_param_from_name(const json::Value& arg);

}  // namespace qv
