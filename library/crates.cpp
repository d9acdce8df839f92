// Crate statements. Create and update release the lock between the write and the read-back;
// adding tracks holds it across its whole transaction.
#include "library/crates.h"

#include "library/row_reader.h"
#include "library/sqlite_statement.h"
#include "library/text_normalise.h"
#include "library/track_lookup.h"
#include "library/track_rows.h"
#include "library/transaction.h"

namespace qv {
namespace {

// Keeps crates and their track memberships in the library database. The two queries below select
// the same six columns in the same order, so one row reader serves both the list and the single
// read. The track count is computed from the memberships at each read and not stored with the
// crate, so adding or removing tracks needs no second update. The create and update calls at the
// end trim the name and then go through the plain insert, update and read functions.
constexpr const char* list_sql =
    "SELECT cr.id, cr.name, cr.color_hex, cr.is_smart_crate, cr.smart_rules_json,\n"
    "(SELECT COUNT(*) FROM crate_tracks ct WHERE ct.crate_id = cr.id)\n"
    "FROM crates cr ORDER BY cr.is_smart_crate ASC, cr.id ASC";

constexpr const char* get_sql =
    "SELECT cr.id, cr.name, cr.color_hex, cr.is_smart_crate, cr.smart_rules_json,\n"
    "(SELECT COUNT(*) FROM crate_tracks ct WHERE ct.crate_id = cr.id)\n"
    "FROM crates cr WHERE cr.id = ?1";

// The column numbers follow the order of both SELECT lists, so a column added to one must be added
// to the other. The reads are not tested one by one; a single check at the end decides whether the
// record is given out.
Result<CrateRecord> crate_from_row(sqlite3_stmt* row) {
  CrateRecord c;
  RowReader r(row);
  r.int64(0, c.id);
  r.text(1, c.name);
  r.text(2, c.color_hex);
  r.flag(3, c.is_smart_crate);
  r.text(4, c.smart_rules_json);
  r.int64(5, c.track_count);
  if (!r.ok()) return make_error(r.error());
  return c;
}

}  // namespace

Result<std::vector<CrateRecord>> library_list_crates(TrackLibrary& library) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = Statement::prepare(conn.db(), list_sql);
  if (!stmt) return std::move(stmt).take_error();
  return collect_rows<CrateRecord>(*stmt, crate_from_row);
}

Result<CrateRecord> library_get_crate(TrackLibrary& library, int64_t crate_id) {
  TrackLibrary::Connection conn = library.lock();
  Result<Statement> stmt = Statement::prepare(conn.db(), get_sql);
  if (!stmt) return std::move(stmt).take_error();
  if (Status s = stmt->bind(1, crate_id); !s) return std::move(s).take_error();
  Result<Statement::Step> step = stmt->step();
  if (!step) return std::move(step).take_error();
  // The id matches at most one row, so being done at the first step means there is no such crate.
  if (*step == Statement::Step::Done) return make_error(no_rows_message);
  return crate_from_row(stmt->get());
}

Result<int64_t> library_insert_crate(TrackLibrary& library, std::string_view name,
                                     std::string_view color_hex, bool is_smart_crate,
                                     std::string_view smart_rules_json) {
  TrackLibrary::Connection conn = library.lock();
  Status inserted = execute(conn.db(),
                            "INSERT INTO crates(name, color_hex, is_smart_crate, smart_rules_json) "
                            "VALUES (?1, ?2, ?3, ?4)",
                            name, color_hex, int64_t{is_smart_crate ? 1 : 0}, smart_rules_json);
  if (!inserted) return std::move(inserted).take_error();
  // SQLite keeps the last row id per connection, so it is read while the lock is still held;
  // another insert in between would replace it.
  return static_cast<int64_t>(sqlite3_last_insert_rowid(conn.db()));
}

Result<CrateRecord> library_update_crate(TrackLibrary& library, int64_t crate_id, std::string_view name,
                                      std::string_view color_hex, std::string_view smart_rules_json) {
  {
    TrackLibrary::Connection conn = library.lock();
    // An unknown id changes no row and is no error here; the read-back below then reports that no
    // row was found.
    Status updated = execute(conn.db(),
                             "UPDATE crates SET name = ?1, color_hex = ?2, smart_rules_json = ?3 WHERE id = ?4",
                             name, color_hex, smart_rules_json, crate_id);
    if (!updated) return std::move(updated).take_error();
  }
  // The block above has ended, so the lock is free when this call takes it again. The record shows
  // what is stored at that moment, including a change another thread made in between.
  return library_get_crate(library, crate_id);
}

Status library_delete_crate(TrackLibrary& library, int64_t crate_id) {
  TrackLibrary::Connection conn = library.lock();
  // One transaction, so a failure between the two deletes cannot leave an emptied crate.
  Result<Transaction> txn = Transaction::begin(conn.db());
  if (!txn) return std::move(txn).take_error();
  // Memberships go first, so none is left naming a crate that has already been deleted.
  if (Status s = execute(conn.db(), "DELETE FROM crate_tracks WHERE crate_id = ?1", crate_id); !s) return s;
  if (Status s = execute(conn.db(), "DELETE FROM crates WHERE id = ?1", crate_id); !s) return s;
  return txn->commit();
}

Result<uint64_t> library_add_tracks_to_crate(TrackLibrary& library, int64_t crate_id,
                                             std::span<const int64_t> track_ids) {
  TrackLibrary::Connection conn = library.lock();
  sqlite3* db = conn.db();
  Result<Transaction> txn = Transaction::begin(db);
  if (!txn) return std::move(txn).take_error();

  // The new tracks start one past the highest position: a crate holding 0, 1 and 4 gives 5. An
  // empty crate has no maximum, so -1 stands in and the first position is 0.
  Result<Statement> next_stmt =
      Statement::prepare(db, "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM crate_tracks WHERE crate_id = ?1");
  if (!next_stmt) return std::move(next_stmt).take_error();
  if (Status s = next_stmt->bind(1, crate_id); !s) return std::move(s).take_error();
  Result<Statement::Step> step = next_stmt->step();
  // A failed read is the call's error: guessing position 0 would file the new tracks among
  // the existing ones.
  if (!step) return std::move(step).take_error();
  int64_t position = *step == Statement::Step::Row ? sqlite3_column_int64(next_stmt->get(), 0) : 0;
  // The value is already copied out. The read stopped on its row, and the reset ends it so that it
  // does not stay active through the inserts and the commit.
  sqlite3_reset(next_stmt->get());

  Result<Statement> insert = Statement::prepare(
      db, "INSERT OR IGNORE INTO crate_tracks(crate_id, track_id, sort_order) VALUES (?1, ?2, ?3)");
  if (!insert) return std::move(insert).take_error();
  uint64_t added = 0;
  for (const int64_t track_id : track_ids) {
    // SQLite refuses new values on a statement that has been stepped and not reset; on the first
    // pass this does nothing.
    sqlite3_reset(insert->get());
    if (Status s = insert->bind_all(crate_id, track_id, position); !s) return std::move(s).take_error();
    // The IGNORE rule covers a track already in the crate, not an unknown track or crate:
    // those fail the foreign key and the whole call rolls back.
    if (Status s = insert->run(); !s) return std::move(s).take_error();
    // An ignored insert changes 0 rows, a new one 1. With 5 as the next position, adding tracks 7,
    // 8 and 9 when 8 is already a member stores 7 at 5 and 9 at 7, and answers 2.
    added += static_cast<uint64_t>(sqlite3_changes(db));
    ++position;  // also for an ignored id, so positions follow the list
  }
  if (Status s = txn->commit(); !s) return std::move(s).take_error();
  return added;
}

// The other tracks keep their positions, so a gap can remain; later additions go by the highest
// position and not by the count, so a gap causes no clash. Removing a track that is not in the
// crate deletes nothing and is no error.
Status library_remove_track_from_crate(TrackLibrary& library, int64_t crate_id, int64_t track_id) {
  TrackLibrary::Connection conn = library.lock();
  return execute(conn.db(), "DELETE FROM crate_tracks WHERE crate_id = ?1 AND track_id = ?2", crate_id,
                 track_id);
}

Result<CrateRecord> create_user_crate(TrackLibrary& library, std::string_view name, std::string_view color_hex,
                                   bool is_smart, std::string_view smart_rules_json) {
  Result<int64_t> id = library_insert_crate(library, trim_white_space(name), color_hex, is_smart, smart_rules_json);
  if (!id) return std::move(id).take_error();
  return library_get_crate(library, *id);
}

Result<CrateRecord> update_user_crate(TrackLibrary& library, int64_t crate_id, std::string_view name,
                                   std::string_view color_hex, std::string_view smart_rules_json) {
  return library_update_crate(library, crate_id, trim_white_space(name), color_hex, smart_rules_json);
}

}  // namespace qv
