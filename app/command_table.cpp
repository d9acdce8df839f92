// The matcher and the table's index (event loop thread).
#include "app/command_table.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qv {

CommandTable::CommandTable(std::vector<CommandRow> rows) : rows_(std::move(rows)) {
  std::stable_sort(rows_.begin(), rows_.end(),
                   [](const CommandRow& a, const CommandRow& b) { return a.name.size() < b.name.size(); });
  // Rows are now ordered by length, so a repeated name can only sit within the same run of equal
  // lengths, and the inner loop stops where that run ends.
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].name.empty() || rows_[i].name.size() > kMaxNameLength) {
      std::fprintf(stderr, "[Quorvane] command name of bad length in the command table\n");
      std::abort();
    }
    for (size_t j = i + 1; j < rows_.size() && rows_[j].name.size() == rows_[i].name.size(); ++j) {
      if (rows_[j].name == rows_[i].name) {
        std::fprintf(stderr, "[Quorvane] command %.*s registered twice\n", static_cast<int>(rows_[i].name.size()),
                     rows_[i].name.data());
        std::abort();
      }
    }
  }
  size_t row = 0;
  // Entry n is the first row whose name has at least n characters. With name lengths 4, 4 and 9,
  // entries 0 to 4 hold 0, 5 to 9 hold 2, and 10 to 65 hold 3. The last entry gives the longest
  // names their end, and the row count must fit in 16 bits.
  for (size_t length = 0; length < first_of_length_.size(); ++length) {
    while (row < rows_.size() && rows_[row].name.size() < length) ++row;
    first_of_length_[length] = static_cast<uint16_t>(row);
  }
}

const CommandRow* CommandTable::find(std::string_view name) const {
  // Keeps size() + 1 inside the index. An empty name gets an empty range, as the constructor
  // admits no such row.
  if (name.size() > kMaxNameLength) return nullptr;
  const size_t end = first_of_length_[name.size() + 1];
  for (size_t i = first_of_length_[name.size()]; i < end; ++i) {
    if (rows_[i].name == name) return &rows_[i];
  }
  return nullptr;
}

bool invoke_command_matcher(const CommandTable& table, const AppHandle& app, std::unique_ptr<Invocation>& invocation) {
  const CommandRow* row = table.find(invocation->command);
  if (!row) return false;
  // Moved only once a row is found, so after false the caller can still answer. True means taken,
  // not succeeded.
  row->perform(app, std::move(invocation));
  return true;
}

bool invoke_command_matcher(const AppHandle& app, std::unique_ptr<Invocation>& invocation) {
  return invoke_command_matcher(command_table(), app, invocation);
}

bool invoke_handler_shim(const AppHandle& app, std::unique_ptr<Invocation>& invocation) {
  return invoke_command_matcher(app, invocation);
}

void keep_read_arguments(Invocation& invocation) {
  if (!invocation.args.is_object()) return;  // decoding reports it
  const CommandRow* row = command_table().find(invocation.command);
  const auto read = [row](const json::Member& m) {
    // Without a row this is false for each member, so an unknown command keeps none.
    return row && std::find(row->keys.begin(), row->keys.end(), m.key) != row->keys.end();
  };
  const std::vector<json::Member>& members = invocation.args.members();
  if (std::all_of(members.begin(), members.end(), read)) return;
  std::vector<json::Member> kept;
  // Members are copied in their order, repeated keys included. The reference points into the old
  // arguments, so it must not be used after the assignment below.
  for (const json::Member& m : members) {
    if (read(m)) kept.push_back(m);
  }
  invocation.args = json::Value::object(std::move(kept));
}

void deliver_invocation(const AppHandle& app, std::unique_ptr<Invocation> invocation) {
  if (invoke_handler_shim(app, invocation)) return;
  invocation->reply.answer(CommandAnswer::error("Command " + invocation->command + " not found"));
}

}  // namespace qv
