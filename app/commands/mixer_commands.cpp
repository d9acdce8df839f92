// Sandbox mode and sampler pads (event loop thread). The render owns both states: sandbox mode
// freezes the audience's balance there, and the pad's velocity is limited there.
#include "app/commands/mixer_commands.h"

#include "app/commands/engine_command.h"

namespace qv {

CommandAnswer set_sandbox_mode(const CommandContext& ctx, bool enabled) {
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::SandboxMode);
  c.flag_a = enabled ? 1 : 0;
  return send_to_engine(*ctx.engine, c);
}

Status trigger_sampler_pad_body(const AppState& state, uint64_t slot, float velocity, bool looping) {
  std::shared_ptr<AudioRezore> engine = state.audio_rezore.get();
  if (!engine) return make_error(kEngineInitializingError);
  RezoreCommand c;
  c.kind = static_cast<uint8_t>(RezoreCommandKind::TriggerSamplerPad);
  c.target = slot;
  c.value = velocity;
  c.flag_a = looping ? 1 : 0;
  return rezore_send_command(*engine, c);
}

CommandAnswer trigger_sampler_pad(const CommandContext& ctx, uint64_t slot, float velocity, bool looping) {
  return answer_status(trigger_sampler_pad_body(*ctx.state, slot, velocity, looping));
}

}  // namespace qv
