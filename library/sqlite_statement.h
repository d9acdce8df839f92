// A prepared SQLite statement owned for the length of one library operation, with the
// binding and stepping helpers every operation uses. Used on whatever thread holds the
// library's lock; nothing here locks by itself.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace qv {

// SQLite's message for the connection's last failure, carried up verbatim.
Error sqlite_error(sqlite3* db);

class Statement {
 public:
  enum class Step { Row, Done };

  // Prepares exactly one statement; the text is never assembled from values.
  static Result<Statement> prepare(sqlite3* db, std::string_view sql);

  // A statement kept prepared by a cache: dropping the handle resets it for the next user
  // instead of finalizing it.
  static Statement borrow(sqlite3* db, sqlite3_stmt* cached) { return Statement(db, cached, true); }

  Statement(Statement&& other) noexcept
      : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), borrowed_(other.borrowed_) {}
  Statement& operator=(Statement&& other) noexcept {
    std::swap(db_, other.db_);
    std::swap(stmt_, other.stmt_);
    std::swap(borrowed_, other.borrowed_);
    return *this;
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (stmt_ == nullptr) return;
    if (borrowed_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    } else {
      sqlite3_finalize(stmt_);
    }
  }

  // Parameters are numbered from 1, like ?1 in the statement text.
  Status bind(int index, int64_t value);
  Status bind(int index, int32_t value) { return bind(index, static_cast<int64_t>(value)); }
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind_null(int index);
  // An absent value binds SQL NULL.
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    return value ? bind(index, *value) : bind_null(index);
  }

  // Binds the values to ?1, ?2, ... in order; the first failure is the result.
  template <class... Values>
  Status bind_all(const Values&... values) {
    Status status;
    int index = 0;
    ((status.ok() ? (status = bind(++index, values), 0) : 0), ...);
    return status;
  }

  Result<Step> step();
  // Steps a statement that returns no rows to its end.
  Status run();

  sqlite3_stmt* get() const { return stmt_; }
  sqlite3* db() const { return db_; }

 private:
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool borrowed = false) : db_(db), stmt_(stmt), borrowed_(borrowed) {}

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  bool borrowed_ = false;
};

// Prepares, binds and runs one statement that returns no rows.
template <class... Values>
Status execute(sqlite3* db, std::string_view sql, const Values&... values) {
  Result<Statement> stmt = Statement::prepare(db, sql);
  if (!stmt) return std::move(stmt).take_error();
  if (Status bound = stmt->bind_all(values...); !bound) return bound;
  return stmt->run();
}

}  // namespace qv
