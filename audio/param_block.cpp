// Parameter names, indices and defaults.
#include "audio/param_block.h"

#include <array>

namespace qv {
namespace {

// Takes both the text and the index from one enumerator, so a renamed or renumbered parameter
// cannot leave a stale entry here: StemVocalGain becomes {"StemVocalGain", 32}.
#define QV_NAME(list, n) ParamName{#n, static_cast<uint16_t>(list::n)}

// The order is visible to callers, since unknown_variant lists the names in this sequence.
constexpr std::array kGlobalNames{
    QV_NAME(GlobalParam, MasterVolume),        QV_NAME(GlobalParam, MasterBalance),
    QV_NAME(GlobalParam, BoothVolume),         QV_NAME(GlobalParam, CrossfaderPos),
    QV_NAME(GlobalParam, CrossfaderCurve),     QV_NAME(GlobalParam, HeadphoneMix),
    QV_NAME(GlobalParam, HeadphoneVolume),     QV_NAME(GlobalParam, SplitCueEnabled),
    QV_NAME(GlobalParam, SandboxModeEnabled),  QV_NAME(GlobalParam, MasterLimiterEnabled),
    QV_NAME(GlobalParam, MasterClockBpm),      QV_NAME(GlobalParam, SamplerMasterVolume),
    QV_NAME(GlobalParam, MicGain),             QV_NAME(GlobalParam, MicAutoDuckDb),
    QV_NAME(GlobalParam, MicEnabled),          QV_NAME(GlobalParam, CrossfaderFusionEnabled),
    QV_NAME(GlobalParam, RecordingActive),     QV_NAME(GlobalParam, AutomixActive),
    QV_NAME(GlobalParam, BoothLockEnabled),    QV_NAME(GlobalParam, EmergencyLoopArmed),
    QV_NAME(GlobalParam, SmartAutoplayTrimEnabled),
};

// Position and index part ways after PitchNudge at 27: StemVocalGain is entry 28 but carries index
// 32, so use `index` and not the place in the list.
constexpr std::array kDeckNames{
    QV_NAME(DeckParam, Play),              QV_NAME(DeckParam, CueActive),
    QV_NAME(DeckParam, SyncEnabled),       QV_NAME(DeckParam, MasterDeckFlag),
    QV_NAME(DeckParam, SlipMode),          QV_NAME(DeckParam, ReverseMode),
    QV_NAME(DeckParam, PitchSlider),       QV_NAME(DeckParam, PitchRangePct),
    QV_NAME(DeckParam, KeyLockEnabled),    QV_NAME(DeckParam, KeyShiftSemitones),
    QV_NAME(DeckParam, VinylModeEnabled),  QV_NAME(DeckParam, StartRampSec),
    QV_NAME(DeckParam, StopRampSec),       QV_NAME(DeckParam, TrimGainNorm),
    QV_NAME(DeckParam, AutoGainLinear),    QV_NAME(DeckParam, EqMode),
    QV_NAME(DeckParam, EqHigh),            QV_NAME(DeckParam, EqMid),
    QV_NAME(DeckParam, EqLow),             QV_NAME(DeckParam, ColorFilter),
    QV_NAME(DeckParam, ChannelFader),      QV_NAME(DeckParam, CrossfaderAssign),
    QV_NAME(DeckParam, PflCueEnabled),     QV_NAME(DeckParam, QuantizeEnabled),
    QV_NAME(DeckParam, QuantizeSnapBeats), QV_NAME(DeckParam, JogTouchActive),
    QV_NAME(DeckParam, JogVelocity),       QV_NAME(DeckParam, PitchNudge),
    QV_NAME(DeckParam, StemVocalGain),     QV_NAME(DeckParam, StemInstGain),
    QV_NAME(DeckParam, StemBassGain),      QV_NAME(DeckParam, StemKickGain),
    QV_NAME(DeckParam, StemHiHatGain),     QV_NAME(DeckParam, StemVocalMute),
    QV_NAME(DeckParam, StemInstMute),      QV_NAME(DeckParam, StemBassMute),
    QV_NAME(DeckParam, StemKickMute),      QV_NAME(DeckParam, StemHiHatMute),
    QV_NAME(DeckParam, StemFxRoutingMask),
};

constexpr std::array kFxNames{
    QV_NAME(FxParam, Enabled),      QV_NAME(FxParam, WetDry),       QV_NAME(FxParam, BeatDivision),
    QV_NAME(FxParam, DeckAssignMask), QV_NAME(FxParam, Slot1Enabled), QV_NAME(FxParam, Slot1Type),
    QV_NAME(FxParam, Slot1Param),   QV_NAME(FxParam, Slot2Enabled), QV_NAME(FxParam, Slot2Type),
    QV_NAME(FxParam, Slot2Param),   QV_NAME(FxParam, Slot3Enabled), QV_NAME(FxParam, Slot3Type),
    QV_NAME(FxParam, Slot3Param),   QV_NAME(FxParam, StemMask),
};

#undef QV_NAME

// These counts catch an entry dropped from or added to a name list. They do not compare the list
// with its enum, so a new enumerator needs its entry, its default and the new count put in by
// hand.
static_assert(kGlobalNames.size() == 21);
static_assert(kDeckNames.size() == 39);
static_assert(kFxNames.size() == 14);

struct GlobalDefault {
  GlobalParam param;
  float value;
};
// The size is fixed at 21: one entry too many fails to compile, but one too few leaves a zeroed
// entry, which reads as MasterVolume with 0. init_rezore_parameter_defaults would then store 0
// over the 0.85 written first, while global_param_default would still find 0.85.
constexpr std::array<GlobalDefault, 21> kGlobalDefaults{{
    {GlobalParam::MasterVolume, 0.85f},
    {GlobalParam::MasterBalance, 0.0f},
    {GlobalParam::BoothVolume, 0.7f},
    {GlobalParam::CrossfaderPos, 0.0f},
    {GlobalParam::CrossfaderCurve, 0.25f},
    {GlobalParam::HeadphoneMix, 0.35f},
    {GlobalParam::HeadphoneVolume, 0.75f},
    {GlobalParam::SplitCueEnabled, 0.0f},
    {GlobalParam::SandboxModeEnabled, 0.0f},
    {GlobalParam::MasterLimiterEnabled, 1.0f},
    {GlobalParam::MasterClockBpm, 128.0f},
    {GlobalParam::SamplerMasterVolume, 0.8f},
    {GlobalParam::MicGain, 0.5f},
    {GlobalParam::MicAutoDuckDb, -10.0f},
    {GlobalParam::MicEnabled, 0.0f},
    {GlobalParam::CrossfaderFusionEnabled, 0.0f},
    {GlobalParam::RecordingActive, 0.0f},
    {GlobalParam::AutomixActive, 0.0f},
    {GlobalParam::BoothLockEnabled, 0.0f},
    {GlobalParam::EmergencyLoopArmed, 1.0f},
    {GlobalParam::SmartAutoplayTrimEnabled, 1.0f},
}};

// Per-deck defaults: {param, deck 0, deck 1, deck 2, deck 3}.
struct DeckDefault {
  DeckParam param;
  std::array<float, kDeckCount> value;
};
// For parameters that start alike on every deck; the ones that differ spell out their four values.
constexpr DeckDefault same(DeckParam p, float v) { return {p, {v, v, v, v}}; }
// Three parameters differ between decks. MasterDeckFlag is on for deck 0 alone, PflCueEnabled for
// deck 1 alone, and CrossfaderAssign puts decks 0 and 2 on side A and decks 1 and 3 on side B, as
// crossfader_side reads 0 and 2.
constexpr std::array<DeckDefault, 39> kDeckDefaults{{
    same(DeckParam::Play, 0.0f),
    same(DeckParam::CueActive, 0.0f),
    same(DeckParam::SyncEnabled, 0.0f),
    {DeckParam::MasterDeckFlag, {1.0f, 0.0f, 0.0f, 0.0f}},
    same(DeckParam::SlipMode, 0.0f),
    same(DeckParam::ReverseMode, 0.0f),
    same(DeckParam::PitchSlider, 0.0f),
    same(DeckParam::PitchRangePct, 0.08f),
    same(DeckParam::KeyLockEnabled, 1.0f),
    same(DeckParam::KeyShiftSemitones, 0.0f),
    same(DeckParam::VinylModeEnabled, 1.0f),
    same(DeckParam::StartRampSec, 0.02f),
    same(DeckParam::StopRampSec, 0.35f),
    same(DeckParam::TrimGainNorm, 0.5f),
    same(DeckParam::AutoGainLinear, 1.0f),
    same(DeckParam::EqMode, 0.0f),
    same(DeckParam::EqHigh, 0.5f),
    same(DeckParam::EqMid, 0.5f),
    same(DeckParam::EqLow, 0.5f),
    same(DeckParam::ColorFilter, 0.0f),
    same(DeckParam::ChannelFader, 1.0f),
    {DeckParam::CrossfaderAssign, {0.0f, 2.0f, 0.0f, 2.0f}},
    {DeckParam::PflCueEnabled, {0.0f, 1.0f, 0.0f, 0.0f}},
    same(DeckParam::QuantizeEnabled, 1.0f),
    same(DeckParam::QuantizeSnapBeats, 1.0f),
    same(DeckParam::JogTouchActive, 0.0f),
    same(DeckParam::JogVelocity, 0.0f),
    same(DeckParam::PitchNudge, 0.0f),
    same(DeckParam::StemVocalGain, 1.0f),
    same(DeckParam::StemInstGain, 1.0f),
    same(DeckParam::StemBassGain, 1.0f),
    same(DeckParam::StemKickGain, 1.0f),
    same(DeckParam::StemHiHatGain, 1.0f),
    same(DeckParam::StemVocalMute, 0.0f),
    same(DeckParam::StemInstMute, 0.0f),
    same(DeckParam::StemBassMute, 0.0f),
    same(DeckParam::StemKickMute, 0.0f),
    same(DeckParam::StemHiHatMute, 0.0f),
    same(DeckParam::StemFxRoutingMask, 31.0f),
}};

// Per-unit defaults: {param, unit 0, unit 1}.
struct FxDefault {
  FxParam param;
  std::array<float, kFxUnitCount> value;
};
// Only DeckAssignMask differs between the units: 1 sets bit 0 for unit 0, and 2 sets bit 1 for
// unit 1.
constexpr std::array<FxDefault, 14> kFxDefaults{{
    {FxParam::Enabled, {0.0f, 0.0f}},
    {FxParam::WetDry, {0.45f, 0.45f}},
    {FxParam::BeatDivision, {0.5f, 0.5f}},
    {FxParam::DeckAssignMask, {1.0f, 2.0f}},
    {FxParam::Slot1Enabled, {0.0f, 0.0f}},
    {FxParam::Slot1Type, {1.0f, 1.0f}},
    {FxParam::Slot1Param, {0.55f, 0.55f}},
    {FxParam::Slot2Enabled, {0.0f, 0.0f}},
    {FxParam::Slot2Type, {2.0f, 2.0f}},
    {FxParam::Slot2Param, {0.45f, 0.45f}},
    {FxParam::Slot3Enabled, {0.0f, 0.0f}},
    {FxParam::Slot3Type, {3.0f, 3.0f}},
    {FxParam::Slot3Param, {0.35f, 0.35f}},
    {FxParam::StemMask, {0.0f, 0.0f}},
}};

}  // namespace

// The spans point at constexpr tables with static storage, so they stay valid for the whole run
// and nothing is copied.
std::span<const ParamName> global_param_names() { return kGlobalNames; }
std::span<const ParamName> deck_param_names() { return kDeckNames; }
std::span<const ParamName> fx_param_names() { return kFxNames; }

// Stores each table entry at its computed element: ChannelFader of deck 1 goes to 256 × 2 + 20 =
// 532, and WetDry of unit 1 to 1280 + 64 + 1 = 1345. Elements without a parameter, such as deck
// indices 28 to 31, are not written and keep the value they had.
void init_rezore_parameter_defaults(ParamBlock& block) {
  for (const GlobalDefault& d : kGlobalDefaults) block.set_global(d.param, d.value);
  for (size_t deck = 0; deck < kDeckCount; ++deck) {
    for (const DeckDefault& d : kDeckDefaults) block.set_deck(deck, d.param, d.value[deck]);
  }
  for (size_t unit = 0; unit < kFxUnitCount; ++unit) {
    for (const FxDefault& d : kFxDefaults) block.set_fx(unit, d.param, d.value[unit]);
  }
}

// A linear search, which global_param_for_render reaches only when the stored value is not finite.
// An enum value that matches no entry gives 0.
float global_param_default(GlobalParam p) {
  for (const GlobalDefault& d : kGlobalDefaults) {
    if (d.param == p) return d.value;
  }
  return 0.0f;
}

float deck_param_default(size_t deck, DeckParam p) {
  // Must come before the search, since `value[deck]` has kDeckCount elements and its index is not
  // checked.
  if (deck >= kDeckCount) return 0.0f;
  for (const DeckDefault& d : kDeckDefaults) {
    if (d.param == p) return d.value[deck];
  }
  return 0.0f;
}

// Answers by unit as well as by parameter: DeckAssignMask gives 1 for unit 0 and 2 for unit 1. A
// unit outside the table gives 0 instead of reading past `value`.
float fx_param_default(size_t unit, FxParam p) {
  if (unit >= kFxUnitCount) return 0.0f;
  for (const FxDefault& d : kFxDefaults) {
    if (d.param == p) return d.value[unit];
  }
  return 0.0f;
}

std::shared_ptr<ParamBlock> make_param_block() {
  auto block = std::make_shared<ParamBlock>();
  // Filled while this function holds the only pointer, so no other thread can see the
  // constructor's zeros in place of defaults such as MasterVolume 0.85.
  init_rezore_parameter_defaults(*block);
  return block;
}

}  // namespace qv
