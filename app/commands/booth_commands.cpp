// Booth lock and gig health: one parameter store plus the platform's keep-awake, and a summary
// read from the power supply, the engine's flags and dropouts, and the controller count.
#include "app/commands/booth_commands.h"

#include "audio/rezore.h"
#include "platform/keep_awake.h"
#include "platform/power_status.h"

namespace qv::cmd {

CommandAnswer set_booth_lock(const CommandContext& ctx, bool enabled) {
  ctx.engine->params->set_global(GlobalParam::BoothLockEnabled, enabled ? 1.0f : 0.0f);
  set_keep_awake(enabled);
  return CommandAnswer::json(enabled ? "true" : "false");
}

GigHealthStatus gig_health_status(const AppState& state) {
  const PowerStatus power = power_status();
  GigHealthStatus status;
  status.on_ac_power = power.on_ac_power;
  status.battery_percent = power.battery_percent;
  const std::shared_ptr<AudioRezore> engine = state.audio_rezore.get();
  if (!engine) return status;

  const bool fallback = flag_set(engine->audio_fallback);
  const bool governor = flag_set(engine->dsp_governor);
  // A NaN compares false: an unreadable value is no lock.
  status.booth_lock_active = engine->params->global(GlobalParam::BoothLockEnabled) >= 0.5f;
  status.audio_stream_healthy = !fallback;
  status.audio_fallback_active = fallback;
  status.dsp_governor_active = governor;
  status.connected_controllers = state.connected_controllers();
  if (!power.on_ac_power) {
    status.warnings.push_back("Running on Battery (" + std::to_string(power.battery_percent) +
                              "%) \u2014 plug in AC power to prevent CPU/GPU throttling");
  }
  // The warning names what the listener actually gets: silence when no stream could open at all
  // (no sound server to talk to), else the default output in place of the chosen one.
  if (fallback && audio_rezore_on_headless_clock(*engine)) {
    status.warnings.emplace_back("No Sound Output \u2014 no sound server answered; the headless clock plays in silence");
  } else if (fallback) {
    status.warnings.emplace_back("Audio Fallback Active \u2014 the chosen output is gone; playing on the default output");
  }
  if (governor) {
    status.warnings.emplace_back("DSP Load Governor Active \u2014 background AI/scans paused to protect audio");
  }
  // Gaps the listener heard: a stuttering output is not a healthy one, whatever the flags say.
  if (const uint64_t dropouts = audio_rezore_recent_dropouts(*engine); dropouts > 0) {
    status.warnings.push_back("Audio dropouts: " + std::to_string(dropouts) + " in the last minute");
  }
  return status;
}

CommandAnswer get_gig_health_status(const CommandContext& ctx) {
  std::string out;
  serialize_gig_health_status(gig_health_status(*ctx.state), out);
  return CommandAnswer::json(std::move(out));
}

}  // namespace qv::cmd
