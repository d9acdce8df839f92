// Search command: the library searches, this writes the list.
#include "app/commands/library_search_commands.h"

#include "common/records/track_record.h"
#include "library/track_search.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> search_tracks(CommandContext ctx, TrackSearchFilter filter) {
  auto search = [library = ctx.library, filter = std::move(filter)] {
    Result<std::vector<TrackRecord>> tracks = library_search_tracks(*library, filter);
    if (!tracks) return CommandAnswer::error(tracks.error());
    return CommandAnswer::json(serialize_track_list(*tracks));
  };
  co_return co_await ctx.blocking(std::move(search));
}

}  // namespace qv::cmd
