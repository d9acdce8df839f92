// The command table and its matcher. `invoke_command_matcher` is the single entry for every
// invocation from a page; it runs on the event loop's thread, performs a sync command there and
// starts an async one on the runtime. The table itself is built once and then only read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "app/app_handle.h"
#include "app/command_row.h"
#include "platform/invocation.h"

namespace qv {

class CommandTable {
 public:
  // Aborts on two rows of one name: a table like that is a programming error.
  explicit CommandTable(std::vector<CommandRow> rows);

  // Exact, case-sensitive match; by length first, then the few names of that length. Allocates
  // nothing and hashes nothing.
  const CommandRow* find(std::string_view name) const;
  size_t size() const { return rows_.size(); }

 private:
  static constexpr size_t kMaxNameLength = 64;
  std::vector<CommandRow> rows_;  // sorted by name length
  std::array<uint16_t, kMaxNameLength + 2> first_of_length_{};  // rows_[first[n], first[n+1]) have length n
};

// Every command of the program.
const CommandTable& command_table();

// Answers false, leaving `invocation` untouched, when no row has that name; otherwise takes the
// invocation, which is answered (sync) or will be answered by its task (async).
bool invoke_command_matcher(const CommandTable& table, const AppHandle& app, std::unique_ptr<Invocation>& invocation);
bool invoke_command_matcher(const AppHandle& app, std::unique_ptr<Invocation>& invocation);

// The shell's command handler: hands every invocation, unchanged, to the matcher and answers
// whether it was handled.
bool invoke_handler_shim(const AppHandle& app, std::unique_ptr<Invocation>& invocation);

// Leaves in the invocation's arguments only the members its command reads (none for a name that
// no command has): whatever else a page sent, of whatever size, is let go on the calling thread
// (the bridge's parse thread) rather than where the command runs.
void keep_read_arguments(Invocation& invocation);

// What the shell does with each invocation from a page: the handler, then, for a name that is
// not handled, the answer "Command {} not found".
void deliver_invocation(const AppHandle& app, std::unique_ptr<Invocation> invocation);

}  // namespace qv
