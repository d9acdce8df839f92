// The library handle: the data folder, the two cache folders and the process's one SQLite
// connection behind a mutex. Shared by every thread that reads or writes the library
// (commands, start-up, background analysis, stem loaders); each holds the lock only for
// its own statements.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "common/result.h"

namespace qv {

inline constexpr const char* library_database_file_name = "quorvane_library.sqlite";

class TrackLibrary {
 public:
  // The connection, usable only while this holds the library's lock.
  class Connection {
   public:
    sqlite3* db() const { return db_; }

   private:
    friend class TrackLibrary;
    Connection(std::mutex& mutex, sqlite3* db) : lock_(mutex), db_(db) {}
    std::unique_lock<std::mutex> lock_;
    sqlite3* db_;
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
  Connection lock() { return Connection(mutex_, db_); }

 private:
  const std::filesystem::path data_dir_;
  const std::filesystem::path waveform_dir_;
  const std::filesystem::path demo_tracks_dir_;
  std::mutex mutex_;
  sqlite3* const db_;
};

// Opens (creating when missing) the database file in the data folder and runs the schema
// batch on it. The error is SQLite's message; no handle remains after a failure.
Result<std::shared_ptr<TrackLibrary>> open_track_library(const std::filesystem::path& data_dir,
                                                         const std::filesystem::path& waveform_dir,
                                                         const std::filesystem::path& demo_tracks_dir);

}  // namespace qv
