// The FX unit's block loop: per-call constants are worked out once, then each frame runs the
// active slots in order on the deck's own state. Audio thread only; allocation-free.
#include "audio/fx/fx_unit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "audio/fx/fx_delay_effects.h"
#include "audio/fx/fx_gate_crush.h"
#include "audio/fx/fx_phaser.h"
#include "audio/fx/fx_reverb.h"
#include "common/float_util.h"

namespace qv {
namespace {

// What one active slot does this call, with its constants precomputed.
struct SlotPlan {
  FxSlotType type = FxSlotType::None;
  float amount = 0.0f;
  FxEchoPlan echo;        // echo family
  float reverb_feedback = 0.0f;
  float reverb_wet = 0.0f;
  float gate_gain = 1.0f;
  FxCrushPlan crush;
};

struct CallPlan {
  std::array<SlotPlan, kFxSlotCount> slots;
  size_t slot_count = 0;
  size_t echo_delay_frames = 1;
  bool needs_lfo_sine = false;
};

CallPlan plan_call(const FxUnitSettings& settings, const FxTiming& timing, float sample_rate, size_t line_frames) {
  CallPlan plan;
  // The gate follows the beat phase taken once per call, so it opens and closes between calls.
  const float gate_division = clamp_nan(settings.beat_division, 0.125f, 1.0f);
  const float gate_ratio = timing.master_beat_phase / gate_division;
  const float gate_phase = gate_ratio - std::floor(gate_ratio);
  const float delay_sec = clamp_nan(settings.beat_division, 0.0625f, 4.0f) * timing.beat_length_sec;
  const uint64_t delay = saturating_cast<uint64_t>(sample_rate * delay_sec);
  plan.echo_delay_frames = static_cast<size_t>(std::clamp<uint64_t>(delay, 1, line_frames - 1));

  for (const FxSlotSettings& slot : settings.slots) {
    if (!slot.active()) continue;
    SlotPlan& p = plan.slots[plan.slot_count++];
    p.type = static_cast<FxSlotType>(slot.type);
    p.amount = slot.amount;
    switch (p.type) {
      case FxSlotType::BeatEcho:
      case FxSlotType::DubTape:
      case FxSlotType::Spiral:
        p.echo = fx_echo_plan(p.type == FxSlotType::DubTape, p.type == FxSlotType::Spiral, p.amount);
        break;
      case FxSlotType::HallReverb:
        p.reverb_feedback = 0.72f + 0.23f * p.amount;
        p.reverb_wet = 0.35f + 0.45f * p.amount;
        break;
      case FxSlotType::Flanger:
      case FxSlotType::Phaser:
        plan.needs_lfo_sine = true;
        break;
      case FxSlotType::TransGate:
        p.gate_gain = fx_gate_gain(gate_phase, p.amount);
        break;
      case FxSlotType::Bitcrusher:
        p.crush = fx_crush_plan(p.amount);
        break;
      case FxSlotType::None:
        break;
    }
  }
  return plan;
}

void advance_write(FxDeckState& s) {
  if (++s.write_position == s.delay_frames()) s.write_position = 0;
}

// WetDry at or below 0.001: the deck passes dry and the line fades by 0.95 per frame.
void fade_only(FxDeckState& s, size_t frames) {
  for (size_t k = 0; k < frames; ++k) {
    s.delay_left[s.write_position] *= 0.95f;
    s.delay_right[s.write_position] *= 0.95f;
    advance_write(s);
  }
}

}  // namespace

FxUnit fx_unit_new(uint32_t sample_rate) {
  FxUnit unit;
  unit.sample_rate = sample_rate;
  for (FxDeckState& d : unit.decks) fx_deck_state_prepare(d, sample_rate);
  return unit;
}

void fx_unit_reset(FxUnit& unit) {
  for (FxDeckState& d : unit.decks) fx_deck_state_reset(d);
}

void fx_unit_process(FxUnit& unit, size_t deck, const FxUnitSettings& settings, const FxTiming& timing,
                     float* left, float* right, size_t frames) {
  if (deck >= kDeckCount || !settings.applies_to(deck) || frames == 0) return;
  FxDeckState& s = unit.decks[deck];
  if (s.delay_frames() < 2) return;  // never prepared
  if (settings.wet_dry <= 0.001f) {
    fade_only(s, frames);
    return;
  }

  const float sample_rate = static_cast<float>(unit.sample_rate);
  const CallPlan plan = plan_call(settings, timing, sample_rate, s.delay_frames());
  const float lfo_step = 0.45f / sample_rate;
  const float wet = std::min(settings.wet_dry, 1.0f);
  const float dry_share = 1.0f - wet;

  for (size_t k = 0; k < frames; ++k) {
    FxFrame x{finite_or(left[k], 0.0f), finite_or(right[k], 0.0f)};
    s.lfo_phase += lfo_step;
    if (s.lfo_phase >= 1.0f) s.lfo_phase -= 1.0f;
    const float lfo_sine =
        plan.needs_lfo_sine ? std::sin(2.0f * std::numbers::pi_v<float> * s.lfo_phase) : 0.0f;

    const FxFrame dry = x;
    for (size_t i = 0; i < plan.slot_count; ++i) {
      const SlotPlan& p = plan.slots[i];
      switch (p.type) {
        case FxSlotType::BeatEcho:
        case FxSlotType::DubTape:
        case FxSlotType::Spiral: fx_echo(s, p.echo, plan.echo_delay_frames, x); break;
        case FxSlotType::HallReverb: fx_reverb(s, p.reverb_feedback, p.reverb_wet, x); break;
        case FxSlotType::Flanger: fx_flanger(s, p.amount, sample_rate, lfo_sine, x); break;
        case FxSlotType::Phaser: fx_phaser(s, p.amount, sample_rate, lfo_sine, x); break;
        case FxSlotType::TransGate:
          x.left *= p.gate_gain;
          x.right *= p.gate_gain;
          break;
        case FxSlotType::Bitcrusher: fx_bitcrush(s, p.crush, x); break;
        case FxSlotType::None: break;
      }
    }
    advance_write(s);
    // With no slot running x is still the dry frame; mixing it with itself could move it by a
    // rounding step, so it is left exactly as it came.
    if (plan.slot_count > 0) {
      x.left = wet * x.left + dry_share * dry.left;
      x.right = wet * x.right + dry_share * dry.right;
    }
    left[k] = x.left;
    right[k] = x.right;
  }
}

}  // namespace qv
