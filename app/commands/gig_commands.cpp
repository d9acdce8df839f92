// Gig check command: the library checks and repairs, this reads the governor flag for it and
// tells the pages when tracks changed.
#include "app/commands/gig_commands.h"

#include "app/background_analysis.h"
#include "audio/rezore.h"
#include "common/records/gig_crate_report.h"
#include "library/gig_check.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> verify_crate_for_gig(CommandContext ctx, std::optional<int64_t> crate_id) {
  auto check = [app = ctx.app, library = ctx.library, governor = ctx.engine->dsp_governor, crate_id] {
    Result<GigCrateReport> report =
        verify_crate_for_gig_blocking(*library, crate_id, [&governor] { return flag_set(governor); });
    if (!report) return CommandAnswer::error(report.error());
    if (report->unanalyzed_fixed > 0) app.emit(kLibraryUpdatedEvent, "null");
    std::string out;
    serialize_gig_crate_report(*report, out);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(check));
}

}  // namespace qv::cmd
