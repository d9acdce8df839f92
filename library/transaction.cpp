// Begin, commit and rollback with SQLite's messages.
#include "library/transaction.h"

#include "library/sqlite_statement.h"

namespace qv {

Result<Transaction> Transaction::begin(sqlite3* db) {
  if (Status s = execute(db, "BEGIN DEFERRED"); !s) return std::move(s).take_error();
  return Transaction(db);
}

Status Transaction::commit() {
  if (db_ == nullptr) return {};
  Status s = execute(db_, "COMMIT");
  if (!s) rollback();
  db_ = nullptr;
  return s;
}

void Transaction::rollback() {
  // Some failures (a full disk, an I/O error) end the transaction inside SQLite already;
  // rolling back again would only fail.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) {
    (void)execute(db_, "ROLLBACK");
  }
  db_ = nullptr;
}

}  // namespace qv
