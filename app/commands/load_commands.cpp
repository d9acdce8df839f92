// The deck load command: booth lock on the runtime's thread, the rest on the blocking pool.
#include "app/commands/load_commands.h"

#include "app/deck_loading.h"
#include "common/records/track_record.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> load_track_to_deck(CommandContext ctx, uint64_t deck, int64_t track_id) {
  // A paused deck can always be loaded; a playing one only while booth lock is off.
  if (booth_lock_refuses(*ctx.engine->params, deck)) co_return CommandAnswer::error(format_booth_lock_refusal(deck));
  auto load = [job = LoadJob{ctx.library, ctx.engine, ctx.stems, ctx.state, deck, track_id}] {
    Result<TrackRecord> track = load_track_to_deck_blocking(job);
    if (!track) return CommandAnswer::error(track.error());
    std::string out;
    serialize_track_record(*track, out);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(load));
}

}  // namespace qv::cmd
