// Reads the paths under the lock, looks at the files without it, and empties the missing ones
// in one transaction.
#include "library/cache_paths.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "analysis/file_hash.h"
#include "library/row_reader.h"
#include "library/transaction.h"

namespace qv {
namespace {

// Clears cache paths in the track rows, either by testing each stored path on disk or by matching
// a list of files given by the caller. The first way collects id and path copies, notes which
// columns to empty, and writes only when something is missing. Both ways store the empty text,
// which the first query skips, so a forgotten path is not tested again.
bool whole_file_at(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts as present; a directory, or a path that
  // stat fails on for whatever reason, counts as gone.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct CachePaths {
  int64_t id = 0;
  std::string waveform;
  std::string stems;
};

}  // namespace

Result<uint64_t> library_forget_missing_cache_files(TrackLibrary& library) {
  std::vector<CachePaths> rows;
  {
    TrackLibrary::Connection conn = library.lock();
    Result<Statement> stmt = Statement::prepare(
        conn.db(), "SELECT id, waveform_cache_path, stem_cache_path FROM tracks "
                   "WHERE waveform_cache_path <> '' OR stem_cache_path <> ''");
    if (!stmt) return std::move(stmt).take_error();
    for (;;) {
      Result<Statement::Step> step = stmt->step();
      if (!step) return std::move(step).take_error();
      if (*step == Statement::Step::Done) break;
      CachePaths row;
      RowReader read(stmt->get());
      if (!read.int64(0, row.id) || !read.text(1, row.waveform) || !read.text(2, row.stems)) {
        return make_error(read.error());
      }
      rows.push_back(std::move(row));
    }
  }
  // One entry for each path, not each row: a track that lost both files appears twice and adds 2
  // to the answer.
  std::vector<std::pair<int64_t, const char*>> gone;
  for (const CachePaths& row : rows) {
    if (!row.waveform.empty() && !whole_file_at(row.waveform)) gone.emplace_back(row.id, "waveform_cache_path");
    if (!row.stems.empty() && !whole_file_at(row.stems)) gone.emplace_back(row.id, "stem_cache_path");
  }
  if (gone.empty()) return uint64_t{0};
  TrackLibrary::Connection conn = library.lock();
  Result<Transaction> tx = Transaction::begin(conn.db());
  if (!tx) return std::move(tx).take_error();
  for (const auto& [id, column] : gone) {
    // A column name cannot be a bound parameter, so it is joined into the text; it is one of the
    // two literals above.
    if (Status emptied = execute(conn.db(), "UPDATE tracks SET " + std::string(column) + " = '' WHERE id = ?1", id);
        !emptied) {
      return std::move(emptied).take_error();
    }
  }
  if (Status committed = tx->commit(); !committed) return std::move(committed).take_error();
  return static_cast<uint64_t>(gone.size());
}

Status library_forget_stem_cache_files(TrackLibrary& library, std::span<const std::filesystem::path> files) {
  if (files.empty()) return {};
  TrackLibrary::Connection conn = library.lock();
  // Each file is a statement of its own, so when one fails the earlier files stay forgotten.
  for (const std::filesystem::path& file : files) {
    if (Status emptied = execute(conn.db(), "UPDATE tracks SET stem_cache_path = '' WHERE stem_cache_path = ?1",
                                 path_text(file));
        !emptied) {
      return emptied;
    }
  }
  return {};
}

}  // namespace qv
