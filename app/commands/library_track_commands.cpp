// Track commands: the library does the work, these turn its records into the JSON answer.
#include "app/commands/library_track_commands.h"

#include "app/background_analysis.h"
#include "app/deck_track_events.h"

#include "common/records/track_list_answer.h"
#include "common/records/track_record.h"
#include "library/track_lookup.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> get_tracks_by_ids(CommandContext ctx, std::vector<int64_t> track_ids) {
  // The answer is written on the pool as well: a long list is as much text as it is lookups.
  auto look_up = [library = ctx.library, ids = std::move(track_ids)] {
    Result<TrackLookup> found = library_get_tracks_by_ids(*library, ids, kAnswerBudgetBytes);
    if (!found) return CommandAnswer::error(found.error());
    Result<std::string> answer = write_track_list_answer(found->tracks, found->order, kAnswerBudgetBytes);
    if (!answer) return CommandAnswer::error(answer.error());
    return CommandAnswer::json(std::move(answer).value());
  };
  co_return co_await ctx.blocking(std::move(look_up));
}

CommandAnswer update_track_metadata(const CommandContext& ctx, int64_t track_id, std::string title,
                                    std::string artist, std::string album, std::string genre,
                                    std::optional<double> bpm, std::optional<std::string> camelot_key) {
  Result<TrackRecord> track =
      library_update_track_metadata(*ctx.library, track_id, title, artist, album, genre, bpm, camelot_key);
  if (!track) return CommandAnswer::error(track.error());
  // A deck holding the track reports its new tags, to the pages open now and to those to come;
  // every page's lists show them too.
  replace_held_track(ctx.app, *ctx.state, *track);
  ctx.app.emit(kLibraryUpdatedEvent, "null");
  std::string out;
  serialize_track_record(*track, out);
  return CommandAnswer::json(std::move(out));
}

}  // namespace qv::cmd
