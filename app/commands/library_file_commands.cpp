// Side-file commands: the path is used as the page gives it, without checking that it lies in
// the library's folders.
#include "app/commands/library_file_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "analysis/waveform_pyramid.h"
#include "library/track_files.h"

namespace qv::cmd {

boost::asio::awaitable<CommandAnswer> get_waveform_qvwf(CommandContext ctx, std::string path) {
  // A path holding NUL would be cut short by the system call and name another file.
  if (path.find('\0') != std::string::npos) co_return CommandAnswer::error(std::strerror(EINVAL));
  auto read = [path = std::move(path)] {
    Result<std::string> bytes = read_waveform_cache(std::filesystem::path(path));
    if (!bytes) return CommandAnswer::error(bytes.error());
    return CommandAnswer::bytes(std::move(*bytes));
  };
  co_return co_await ctx.blocking(std::move(read));
}

boost::asio::awaitable<CommandAnswer> get_track_lyrics_lrc(CommandContext ctx, std::string path) {
  if (path.empty()) co_return CommandAnswer::json("\"\"");
  auto read = [path = std::move(path)] {
    Result<std::string> text = read_lyrics_lrc(path);
    if (!text) return CommandAnswer::error(text.error());
    std::string out;
    json::append_escaped(out, *text);
    return CommandAnswer::json(std::move(out));
  };
  co_return co_await ctx.blocking(std::move(read));
}

}  // namespace qv::cmd
