// Deck actions (event loop thread). The deck index goes to the engine unchecked: the render
// ignores a command for a deck it does not have, so one test there covers every sender.
#include "app/commands/deck_commands.h"

#include "app/commands/engine_command.h"

namespace qv {

CommandAnswer trigger_sync_snap(const CommandContext& ctx, uint64_t deck) {
  // The deck index gate has passed: `deck` is 0 to 3.
  ParamBlock& params = *ctx.engine->params;
  // Read and store are not one atomic step: a controller toggling the same switch in between
  // loses one toggle, the same as two presses crossing on a hardware button.
  if (switch_on(params.deck(deck, DeckParam::SyncEnabled))) {
    params.set_deck(deck, DeckParam::SyncEnabled, 0.0f);
    return CommandAnswer::null();
  }
  params.set_deck(deck, DeckParam::SyncEnabled, 1.0f);
  // The switch stays on when the ring refuses the snap: the render still locks the tempo and
  // pulls the phase in gradually; only the immediate phase snap is lost.
  return send_to_engine(*ctx.engine, deck_command(RezoreCommandKind::SyncToMaster, deck));
}

Status trigger_hot_cue_body(const AppState& state, uint64_t deck, uint64_t target_frame, bool quantize,
                            bool play_immediately) {
  std::shared_ptr<AudioRezore> engine = state.audio_rezore.get();
  if (!engine) return make_error(kEngineInitializingError);
  RezoreCommand c = deck_command(RezoreCommandKind::HotCueJump, deck);
  c.payload_a = target_frame;
  c.flag_a = quantize ? 1 : 0;
  c.flag_b = play_immediately ? 1 : 0;
  return rezore_send_command(*engine, c);
}

CommandAnswer trigger_hot_cue(const CommandContext& ctx, uint64_t deck, uint64_t target_frame, bool quantize,
                              bool play_immediately) {
  return answer_status(trigger_hot_cue_body(*ctx.state, deck, target_frame, quantize, play_immediately));
}

CommandAnswer deck_cue_action(const CommandContext& ctx, uint64_t deck, bool set_new, bool play_while_held) {
  if (set_new) {
    // payload_a bit 0 clear: the cue point is taken from the play position, not the payload.
    return send_to_engine(*ctx.engine, deck_command(RezoreCommandKind::SetCuePoint, deck));
  }
  RezoreCommand c = deck_command(RezoreCommandKind::CueReturn, deck);
  c.flag_a = play_while_held ? 1 : 0;
  return send_to_engine(*ctx.engine, c);
}

CommandAnswer deck_seek(const CommandContext& ctx, uint64_t deck, uint64_t target_frame) {
  RezoreCommand c = deck_command(RezoreCommandKind::Seek, deck);
  c.payload_a = target_frame;
  return send_to_engine(*ctx.engine, c);
}

namespace {

CommandAnswer send_with_f64(const CommandContext& ctx, RezoreCommandKind kind, uint64_t deck, double value,
                            bool flag = false) {
  RezoreCommand c = deck_command(kind, deck);
  c.payload_a = payload_from_f64(value);
  c.flag_a = flag ? 1 : 0;
  return send_to_engine(*ctx.engine, c);
}

}  // namespace

CommandAnswer deck_beat_jump(const CommandContext& ctx, uint64_t deck, double beats) {
  return send_with_f64(ctx, RezoreCommandKind::BeatJump, deck, beats);
}

CommandAnswer deck_auto_loop(const CommandContext& ctx, uint64_t deck, double beats) {
  return send_with_f64(ctx, RezoreCommandKind::AutoLoop, deck, beats);
}

CommandAnswer deck_loop_roll(const CommandContext& ctx, uint64_t deck, double beats, bool active) {
  return send_with_f64(ctx, RezoreCommandKind::LoopRoll, deck, beats, active);
}

CommandAnswer deck_loop_scale(const CommandContext& ctx, uint64_t deck, double factor) {
  return send_with_f64(ctx, RezoreCommandKind::LoopScale, deck, factor);
}

CommandAnswer deck_exit_loop(const CommandContext& ctx, uint64_t deck) {
  return send_to_engine(*ctx.engine, deck_command(RezoreCommandKind::ExitLoop, deck));
}

}  // namespace qv
