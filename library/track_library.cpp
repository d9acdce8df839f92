// Opening the library: SQLite's own connection mutex is off because the handle's mutex
// already serialises every use; URI file names stay off so a data folder whose path looks
// like a URI is still taken as a plain path.
#include "library/track_library.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "common/own_files.h"
#include "library/library_schema.h"

namespace qv {

TrackLibrary::TrackLibrary(std::filesystem::path data_dir, std::filesystem::path waveform_dir,
                           std::filesystem::path demo_tracks_dir, sqlite3* db)
    : data_dir_(std::move(data_dir)),
      waveform_dir_(std::move(waveform_dir)),
      demo_tracks_dir_(std::move(demo_tracks_dir)),
      db_(db) {}

TrackLibrary::~TrackLibrary() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  if (db_) sqlite3_close_v2(db_);
}

Status TrackLibrary::close_for_exit() {
  mutex_.lock();  // never released: the process ends right after
  if (!db_) return {};
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  // Statements outside the cache live only within one lock, so none of ours is left (those of
  // the full-text index are its own, and closing ends them).
  Status result;
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK) {
    result = make_error(sqlite3_errmsg(db_));
  }
  if (sqlite3_close(db_) != SQLITE_OK) {
    if (result) result = make_error(sqlite3_errmsg(db_));
    sqlite3_close_v2(db_);
  }
  db_ = nullptr;
  // A log left beside the file (a checkpoint stopped by a full disk, or another reader) still
  // holds part of the library.
  std::error_code ec;
  if (result && std::filesystem::exists(data_dir_ / (std::string(library_database_file_name) + "-wal"), ec)) {
    result = make_error("its -wal file is still there");
  }
  return result;
}

Result<Statement> TrackLibrary::Connection::cached(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return sqlite_error(db_);
    }
    it = cache_.emplace(std::string(sql), stmt).first;
  }
  return Statement::borrow(db_, it->second);
}

Result<std::shared_ptr<TrackLibrary>> open_track_library(const std::filesystem::path& data_dir,
                                                         const std::filesystem::path& waveform_dir,
                                                         const std::filesystem::path& demo_tracks_dir) {
  const std::string path = (data_dir / library_database_file_name).string();
  // SQLite reads the name up to its first NUL, which would open another file.
  if (path.find('\0') != std::string::npos) {
    return make_error("Database path contains a NUL character");
  }

  // The file is made (0600) and judged here, on its descriptor: a link in its place, or a file
  // someone else could have written, is refused rather than opened as the user's library. SQLite
  // then refuses a link too, and gives its journal files the database's mode.
  Result<int> own = open_own_file(path, O_RDWR | O_CREAT);
  if (!own) return std::move(own).take_error();
  ::close(*own);

  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    Error error = make_error(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close_v2(db);
    return error;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);

  char* message = nullptr;
  if (sqlite3_exec(db, library_schema, nullptr, nullptr, &message) != SQLITE_OK) {
    Error error = make_error(message != nullptr ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    sqlite3_close_v2(db);
    return error;
  }
  return std::make_shared<TrackLibrary>(data_dir, waveform_dir, demo_tracks_dir, db);
}

}  // namespace qv
