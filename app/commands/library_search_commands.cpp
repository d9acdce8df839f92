// Search commands: the library searches and counts, these write the answers.
#include "app/commands/library_search_commands.h"

#include "common/records/track_list_answer.h"
#include "common/json.h"
#include "library/track_lookup.h"
#include "library/track_search.h"

namespace qv::cmd {

// Answers the library list's search and the track total, each as a task that puts what it needs
// into a closure and awaits it on the blocking pool. A failed query becomes an error answer.
boost::asio::awaitable<CommandAnswer> search_tracks(CommandContext ctx, TrackSearchFilter filter) {
  auto search = [library = ctx.library, filter = std::move(filter)] {
    Result<std::vector<TrackRecord>> tracks = library_search_tracks(*library, filter, kAnswerBudgetBytes);
    if (!tracks) return CommandAnswer::error(tracks.error());
    // The same budget bounds the search first and the written text second, so a list that the
    // search let through can still be refused here.
    Result<std::string> answer = write_track_list_answer(*tracks, kAnswerBudgetBytes);
    if (!answer) return CommandAnswer::error(answer.error());
    return CommandAnswer::json(std::move(answer).value());
  };
  co_return co_await ctx.blocking(std::move(search));
}

boost::asio::awaitable<CommandAnswer> count_library_tracks(CommandContext ctx) {
  auto count = [library = ctx.library] {
    Result<int64_t> tracks = library_track_count(*library);
    if (!tracks) return CommandAnswer::error(tracks.error());
    std::string out;
    json::Writer(out).integer(*tracks);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(count));
}

}  // namespace qv::cmd
