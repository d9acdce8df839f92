// Search command: the library searches, this writes the list.
#include "app/commands/library_search_commands.h"

#include "common/records/track_list_answer.h"
#include "library/track_search.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> search_tracks(CommandContext ctx, TrackSearchFilter filter) {
  auto search = [library = ctx.library, filter = std::move(filter)] {
    Result<std::vector<TrackRecord>> tracks = library_search_tracks(*library, filter, kAnswerBudgetBytes);
    if (!tracks) return CommandAnswer::error(tracks.error());
    Result<std::string> answer = write_track_list_answer(*tracks, kAnswerBudgetBytes);
    if (!answer) return CommandAnswer::error(answer.error());
    return CommandAnswer::json(std::move(answer).value());
  };
  co_return co_await ctx.blocking(std::move(search));
}

}  // namespace qv::cmd
