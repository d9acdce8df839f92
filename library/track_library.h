// The library handle: the data folder, the two cache folders and the process's one SQLite
// connection behind a mutex. Shared by every thread that reads or writes the library
// (commands, start-up, background analysis, stem loaders); each holds the lock only for
// its own statements.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/result.h"
#include "library/sqlite_statement.h"

namespace qv {

inline constexpr const char* library_database_file_name = "quorvane_library.sqlite";

class TrackLibrary {
 public:
  // The connection, usable only while this holds the library's lock.
  class Connection {
   public:
    sqlite3* db() const { return db_; }
    // A statement for a fixed SQL text that hot paths run again and again: prepared once per
    // connection and reset after each use. One use of a given text at a time.
    Result<Statement> cached(std::string_view sql);

   private:
    friend class TrackLibrary;
    Connection(TrackLibrary& library) : lock_(library.mutex_), db_(library.db_), cache_(library.cache_) {}
    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
    std::map<std::string, sqlite3_stmt*, std::less<>>& cache_;
  };

  TrackLibrary(std::filesystem::path data_dir, std::filesystem::path waveform_dir,
               std::filesystem::path demo_tracks_dir, sqlite3* db);
  ~TrackLibrary();
  TrackLibrary(const TrackLibrary&) = delete;
  TrackLibrary& operator=(const TrackLibrary&) = delete;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::filesystem::path& waveform_dir() const { return waveform_dir_; }
  const std::filesystem::path& demo_tracks_dir() const { return demo_tracks_dir_; }

  // Blocks while another user holds the connection.
  Connection lock() { return Connection(*this); }

  // The last step of a clean exit: every statement finalised, the write-ahead log checkpointed
  // into the database file and the connection closed, so the -wal and -shm files are gone and
  // the .sqlite file alone holds the whole library. The lock stays held: any thread that asks
  // for the library afterwards waits for the process to end. Answers SQLite's error.
  Status close_for_exit();

  // Asked once, when the program ends: folder walks and imports stop at their next entry or
  // file instead of holding the exit until they are through. Any thread.
  void request_stop() { stop_.store(true, std::memory_order_relaxed); }
  // relaxed: a request on its own; nothing else is published through it.
  bool stop_requested() const { return stop_.load(std::memory_order_relaxed); }
  const std::atomic<bool>& stop_flag() const { return stop_; }

 private:
  const std::filesystem::path data_dir_;
  const std::filesystem::path waveform_dir_;
  const std::filesystem::path demo_tracks_dir_;
  std::mutex mutex_;
  sqlite3* db_;  // null once closed for exit
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;  // guarded by mutex_
  std::atomic<bool> stop_{false};
};

// Opens (creating when missing) the database file in the data folder and runs the schema
// batch on it. The error is SQLite's message; no handle remains after a failure.
Result<std::shared_ptr<TrackLibrary>> open_track_library(const std::filesystem::path& data_dir,
                                                         const std::filesystem::path& waveform_dir,
                                                         const std::filesystem::path& demo_tracks_dir);

}  // namespace qv
