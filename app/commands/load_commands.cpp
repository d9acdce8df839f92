// The deck load command: booth lock on the runtime's thread, the rest on the blocking pool; a
// track loaded before its analysis landed moves that analysis to the front of the queue.
#include "app/commands/load_commands.h"

#include "app/background_analysis.h"
#include "app/deck_loading.h"
#include "app/deck_track_events.h"
#include "common/records/track_record.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> load_track_to_deck(CommandContext ctx, uint64_t deck, int64_t track_id) {
  // A paused deck can always be loaded; a playing one only while booth lock is off.
  if (booth_lock_refuses(*ctx.engine->params, deck)) co_return CommandAnswer::error(format_booth_lock_refusal(deck));
  auto load = [ctx, job = LoadJob{ctx.library, ctx.engine, ctx.stems, ctx.state, deck, track_id, ctx.app}] {
    Result<TrackRecord> track = load_track_to_deck_blocking(job);
    if (!track) return CommandAnswer::error(track.error());
    // Every page shows what the deck now holds, not only the one that loaded it.
    announce_deck_track(ctx.app, job.deck);
    // A track whose analysis has not landed plays on placeholders until it does: its analysis
    // goes ahead of every other waiting.
    if (!holds_analysis(track->grid_anchors_json, track->duration_sec)) {
      (void)prioritise_background_analysis(ctx.app, ctx.engine->dsp_governor, ctx.library,
                                           AnalysisJob{track->id, std::filesystem::path(track->file_path)});
    } else {
      // Any load may be the first thing done after room was freed.
      retry_analyses_waiting_for_room();
    }
    std::string out;
    serialize_track_record(*track, out);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(load));
}

}  // namespace qv::cmd
