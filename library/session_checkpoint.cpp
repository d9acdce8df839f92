// Checkpoint statements. The clock is read before the lock is taken: the stamp records when
// the front end asked to save, not when another user let go of the connection.
#include "library/session_checkpoint.h"

#include <chrono>

#include "library/row_reader.h"
#include "library/sqlite_statement.h"

namespace qv {
namespace {

int64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  return seconds < 0 ? 0 : seconds;
}

}  // namespace

Status library_save_session_checkpoint(TrackLibrary& library, std::string_view payload_json,
                                       bool was_clean_exit) {
  const int64_t now = unix_seconds_now();
  TrackLibrary::Connection conn = library.lock();
  return execute(conn.db(),
                 "INSERT INTO session_checkpoint(id, updated_at_unix, was_clean_exit, payload_json) "
                 "VALUES (1, ?1, ?2, ?3) ON CONFLICT(id) DO UPDATE SET "
                 "updated_at_unix=excluded.updated_at_unix, was_clean_exit=excluded.was_clean_exit, "
                 "payload_json=excluded.payload_json",
                 now, int64_t{was_clean_exit ? 1 : 0}, payload_json);
}

Result<std::optional<SessionCheckpoint>> library_get_session_checkpoint(TrackLibrary& library) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = Statement::prepare(
      conn.db(), "SELECT updated_at_unix, was_clean_exit, payload_json FROM session_checkpoint WHERE id = 1");
  if (!stmt) return std::move(stmt).take_error();
  Result<Statement::Step> step = stmt->step();
  if (!step) return std::move(step).take_error();
  if (*step == Statement::Step::Done) return std::optional<SessionCheckpoint>();
  SessionCheckpoint checkpoint;
  RowReader r(stmt->get());
  r.int64(0, checkpoint.updated_at_unix);
  r.flag(1, checkpoint.was_clean_exit);
  r.text(2, checkpoint.payload_json);
  if (!r.ok()) return make_error(r.error());
  return std::optional<SessionCheckpoint>(std::move(checkpoint));
}

Status library_mark_session_clean_exit(TrackLibrary& library) {
  TrackLibrary::Connection conn = library.lock();
  if (Status marked = execute(conn.db(), "UPDATE session_checkpoint SET was_clean_exit = 1 WHERE id = 1"); !marked) {
    return marked;
  }
  // A page's save that was already on its way when the program began to stop may land after
  // this: it must not mark the stop as a crash. Temporary triggers live as long as this
  // connection, that is until the process ends.
  for (const char* event : {"INSERT", "UPDATE"}) {
    const std::string trigger = std::string("CREATE TEMP TRIGGER IF NOT EXISTS session_stays_clean_after_") + event +
                                " AFTER " + event + " ON session_checkpoint BEGIN "
                                "UPDATE session_checkpoint SET was_clean_exit = 1 WHERE id = 1; END";
    if (Status sealed = execute(conn.db(), trigger); !sealed) return sealed;
  }
  return {};
}

Status library_dismiss_session_checkpoint(TrackLibrary& library) {
  TrackLibrary::Connection conn = library.lock();
  return execute(conn.db(), "DELETE FROM session_checkpoint WHERE id = 1");
}

void write_session_checkpoint(json::Writer& writer, const SessionCheckpoint& checkpoint, bool saved_this_run) {
  writer.begin_object();
  writer.field("updated_at_unix", checkpoint.updated_at_unix);
  writer.field("was_clean_exit", checkpoint.was_clean_exit);
  writer.field("payload_json", checkpoint.payload_json);
  writer.field("saved_this_run", saved_this_run);
  writer.end_object();
}

}  // namespace qv
