// Storage-class checks for row conversion, with error texts that name the column.
#include "library/row_reader.h"

#include <limits>

namespace qv {
namespace {

const char* class_name(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// A double beyond the float range becomes an infinity rather than an undefined conversion.
float narrow(double value) {
  // A NaN fails both comparisons and stays NaN through the cast; 1e39 becomes infinity and -1e39
  // negative infinity.
  constexpr double max = std::numeric_limits<float>::max();
  if (value > max) return std::numeric_limits<float>::infinity();
  if (value < -max) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

}  // namespace

// The text starts with "column", so it is never empty and error_ doubles as the failed flag that
// ok() tests. A NULL in a TEXT column gives, for example, "column 2 (payload_json) holds NULL
// where TEXT is required".
bool RowReader::fail(int column, std::string why) {
  if (error_.empty()) {
    const char* name = sqlite3_column_name(row_, column);
    error_ = "column " + std::to_string(column) + " (" + (name != nullptr ? name : "?") + ") " + why;
  }
  return false;
}

bool RowReader::require(int column, int storage_class, const char* wanted) {
  // After a failure no further column is looked at, so a caller may read a whole row and test ok()
  // once at the end.
  if (!ok()) return false;
  // The class must be read before the value, because SQLite leaves it undefined once a column has
  // been converted.
  const int found = sqlite3_column_type(row_, column);
  if (found == storage_class) return true;
  return fail(column, std::string("holds ") + class_name(found) + " where " + wanted + " is required");
}

bool RowReader::text(int column, std::string& out) {
  if (!require(column, SQLITE_TEXT, "TEXT")) return false;
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(row_, column));
  // The length is asked for after the text, so it counts the bytes of the UTF-8 form just fetched;
  // with it, embedded NUL bytes are kept.
  const int size = sqlite3_column_bytes(row_, column);
  out.assign(bytes != nullptr ? bytes : "", static_cast<size_t>(size));
  return true;
}

bool RowReader::real(int column, double& out) {
  if (!ok()) return false;
  const int found = sqlite3_column_type(row_, column);
  if (found == SQLITE_FLOAT) {
    out = sqlite3_column_double(row_, column);
    return true;
  }
  if (found == SQLITE_INTEGER) {
    // Whole numbers beyond 2^53 may be rounded here.
    out = static_cast<double>(sqlite3_column_int64(row_, column));
    return true;
  }
  return fail(column, std::string("holds ") + class_name(found) + " where INTEGER or REAL is required");
}

bool RowReader::real32(int column, float& out) {
  double wide = 0.0;
  if (!real(column, wide)) return false;
  out = narrow(wide);
  return true;
}

bool RowReader::int64(int column, int64_t& out) {
  if (!require(column, SQLITE_INTEGER, "INTEGER")) return false;
  out = sqlite3_column_int64(row_, column);
  return true;
}

bool RowReader::int32(int column, int32_t& out) {
  int64_t wide = 0;
  if (!int64(column, wide)) return false;
  // The check comes before the cast, so 2147483648 fails the row instead of wrapping to
  // -2147483648, and out keeps its earlier value.
  if (wide < std::numeric_limits<int32_t>::min() || wide > std::numeric_limits<int32_t>::max()) {
    return fail(column, "holds " + std::to_string(wide) + ", out of the 32-bit range");
  }
  out = static_cast<int32_t>(wide);
  return true;
}

bool RowReader::low_u32(int column, uint32_t& out) {
  int64_t wide = 0;
  if (!int64(column, wide)) return false;
  // No range check: 4294967301 gives 5 and -1 gives 4294967295.
  out = static_cast<uint32_t>(static_cast<uint64_t>(wide));
  return true;
}

bool RowReader::u64(int column, uint64_t& out) {
  int64_t wide = 0;
  if (!int64(column, wide)) return false;
  // A stored -1 comes back as 18446744073709551615.
  out = static_cast<uint64_t>(wide);
  return true;
}

bool RowReader::flag(int column, bool& out) {
  int64_t wide = 0;
  if (!int64(column, wide)) return false;
  out = wide != 0;
  return true;
}

}  // namespace qv
