// Reads the columns of one result row by position with the library's storage-class rules:
// a value of another class, or one outside the field's range, fails the whole row. Used by
// the row converters on the thread that holds the library's lock.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace qv {

class RowReader {
 public:
  explicit RowReader(sqlite3_stmt* row) : row_(row) {}

  // Each returns false once any column has failed; the first failure's text is kept.
  bool text(int column, std::string& out);
  bool real(int column, double& out);  // INTEGER or REAL
  bool real32(int column, float& out);  // INTEGER or REAL, narrowed
  bool int64(int column, int64_t& out);
  bool int32(int column, int32_t& out);
  bool low_u32(int column, uint32_t& out);  // INTEGER, its low 32 bits
  bool u64(int column, uint64_t& out);      // INTEGER, its bits taken as unsigned
  bool flag(int column, bool& out);         // INTEGER, true when not 0

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  bool require(int column, int storage_class, const char* wanted);
  bool fail(int column, std::string why);

  sqlite3_stmt* row_;
  std::string error_;
};

}  // namespace qv
