// A deferred transaction on a locked connection that rolls back unless it was committed, so
// every early error return leaves none of its writes behind.
#pragma once

#include <sqlite3.h>

#include <utility>

#include "common/result.h"

namespace qv {

class Transaction {
 public:
  static Result<Transaction> begin(sqlite3* db);

  Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction() { rollback(); }

  // A failed commit is rolled back before its error is returned.
  Status commit();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  void rollback();

  sqlite3* db_;
};

}  // namespace qv
