// Prepared-statement helpers: every value reaches SQLite as a bound parameter, and every
// failure comes back as SQLite's own message text.
#include "library/sqlite_statement.h"

namespace qv {

Error sqlite_error(sqlite3* db) { return make_error(sqlite3_errmsg(db)); }

Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return sqlite_error(db);
  }
  return Statement(db, stmt);
}

Status Statement::bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) return sqlite_error(db_);
  return {};
}

Status Statement::bind(int index, std::string_view text) {
  // The explicit length keeps embedded NUL bytes; SQLITE_TRANSIENT copies, so the text
  // need not outlive the call. A null pointer would bind SQL NULL, so an empty view that
  // has none binds "" instead.
  const char* bytes = text.data() != nullptr ? text.data() : "";
  if (sqlite3_bind_text64(stmt_, index, bytes, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return sqlite_error(db_);
  }
  return {};
}

Result<Statement::Step> Statement::step() {
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW:
      return Step::Row;
    case SQLITE_DONE:
      return Step::Done;
    default:
      return sqlite_error(db_);
  }
}

Status Statement::run() {
  for (;;) {
    Result<Step> s = step();
    if (!s) return std::move(s).take_error();
    if (*s == Step::Done) return {};
  }
}

}  // namespace qv
