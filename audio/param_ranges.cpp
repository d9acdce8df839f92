// Parameter ranges: where a parameter's kind names its range (a position from -1 to 1, a knob
// from 0 to 1, a switch) that range; elsewhere a generous one around every value the front end
// and the controllers send, so that only values far outside it change.
#include "audio/param_ranges.h"

namespace qv {
namespace {

// Limits without rounding: 0.4 stays 0.4, which switch_on reads as off, while 7 becomes 1.
constexpr ParamRange kSwitch{0.0f, 1.0f};
constexpr ParamRange kUnit{0.0f, 1.0f};        // knobs, faders, amounts, shares
constexpr ParamRange kBipolar{-1.0f, 1.0f};    // positions with 0 as centre
constexpr ParamRange kLevel{0.0f, 2.0f};       // gains that may boost
constexpr ParamRange kBeats{0.0f, 64.0f};
constexpr ParamRange kSeconds{0.0f, 10.0f};
constexpr ParamRange kStemMask{0.0f, 31.0f};   // five stems
constexpr ParamRange kByte{0.0f, 255.0f};      // whole numbers the render truncates to 8 bits

}  // namespace

// Every enumerator has a case and there is no default label, so a compiler that warns about
// unhandled enumerators points at a newly added parameter. The return after the switch covers a
// number cast to the enum that matches none of them.
ParamRange global_param_range(GlobalParam p) {
  switch (p) {
    case GlobalParam::MasterVolume:
    case GlobalParam::BoothVolume:
    case GlobalParam::HeadphoneVolume:
    case GlobalParam::SamplerMasterVolume:
    case GlobalParam::MicGain:
      return kLevel;
    case GlobalParam::MasterBalance:
    case GlobalParam::CrossfaderPos:
      return kBipolar;
    case GlobalParam::CrossfaderCurve:
    case GlobalParam::HeadphoneMix:
      return kUnit;
    case GlobalParam::MasterClockBpm:
      return {0.0f, 999.0f};
    case GlobalParam::MicAutoDuckDb:
      // The top is 0, so a positive value is limited to 0, and the default of -10 passes
      // unchanged.
      return {-96.0f, 0.0f};
    case GlobalParam::CrossfaderFusionEnabled:
      // Not a switch: fusion_values rounds it to mode 0, 1 or 2, so 1.5 acts as 2 and 0.4 as off.
      return {0.0f, 2.0f};
    case GlobalParam::SplitCueEnabled:
    case GlobalParam::SandboxModeEnabled:
    case GlobalParam::MasterLimiterEnabled:
    case GlobalParam::MicEnabled:
    case GlobalParam::RecordingActive:
    case GlobalParam::AutomixActive:
    case GlobalParam::BoothLockEnabled:
    case GlobalParam::EmergencyLoopArmed:
    case GlobalParam::SmartAutoplayTrimEnabled:
      return kSwitch;
  }
  return kSwitch;
}

// The limits are the same for all four decks, so no deck number is needed here; only the defaults
// differ by deck.
ParamRange deck_param_range(DeckParam p) {
  switch (p) {
    case DeckParam::PitchSlider:
    case DeckParam::ColorFilter:
    case DeckParam::PitchNudge:
      return kBipolar;
    // A share despite its name: 1 is 100 %, and the default of 0.08 is 8 %.
    case DeckParam::PitchRangePct:  // up to +-100 %
    case DeckParam::TrimGainNorm:
    case DeckParam::EqHigh:
    case DeckParam::EqMid:
    case DeckParam::EqLow:
    case DeckParam::ChannelFader:
      return kUnit;
    case DeckParam::KeyShiftSemitones:
      return {-24.0f, 24.0f};
    case DeckParam::StartRampSec:
    case DeckParam::StopRampSec:
      return kSeconds;
    case DeckParam::AutoGainLinear:
      return {0.0f, 16.0f};  // +24 dB
    case DeckParam::CrossfaderAssign:
      // Wider than the values with a side of their own: crossfader_side takes 0 as A, 2 as B, and
      // others such as 1 or 200 as through. 300 is limited to 255 and so also goes through.
      return kByte;
    case DeckParam::QuantizeSnapBeats:
      return kBeats;
    case DeckParam::JogVelocity:
      return {-64.0f, 64.0f};
    case DeckParam::StemVocalGain:
    case DeckParam::StemInstGain:
    case DeckParam::StemBassGain:
    case DeckParam::StemKickGain:
    case DeckParam::StemHiHatGain:
      return kLevel;
    case DeckParam::StemFxRoutingMask:
      return kStemMask;
    case DeckParam::Play:
    case DeckParam::CueActive:
    case DeckParam::SyncEnabled:
    case DeckParam::MasterDeckFlag:
    case DeckParam::SlipMode:
    case DeckParam::ReverseMode:
    case DeckParam::KeyLockEnabled:
    case DeckParam::VinylModeEnabled:
    case DeckParam::EqMode:
    case DeckParam::PflCueEnabled:
    case DeckParam::QuantizeEnabled:
    case DeckParam::JogTouchActive:
    case DeckParam::StemVocalMute:
    case DeckParam::StemInstMute:
    case DeckParam::StemBassMute:
    case DeckParam::StemKickMute:
    case DeckParam::StemHiHatMute:
      return kSwitch;
  }
  // An index without a parameter, such as 28 cast to DeckParam, ends here.
  return kSwitch;
}

ParamRange fx_param_range(FxParam p) {
  switch (p) {
    case FxParam::WetDry:
    case FxParam::Slot1Param:
    case FxParam::Slot2Param:
    case FxParam::Slot3Param:
      return kUnit;
    case FxParam::BeatDivision:
      return kBeats;
    case FxParam::DeckAssignMask:
      // A bit set, yet limited as a number: a mask of 16 becomes 15, which sets all four deck bits
      // rather than dropping the extra one.
      return {0.0f, 15.0f};  // four decks
    case FxParam::Slot1Type:
    case FxParam::Slot2Type:
    case FxParam::Slot3Type:
      return {0.0f, 8.0f};
    case FxParam::StemMask:
      return kStemMask;
    case FxParam::Enabled:
    case FxParam::Slot1Enabled:
    case FxParam::Slot2Enabled:
    case FxParam::Slot3Enabled:
      return kSwitch;
  }
  return kSwitch;
}

}  // namespace qv
