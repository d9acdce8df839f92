// A real library database for tests: opened in a temporary folder, with plain SQL helpers that
// reach the connection directly to lay out rows as import would and to read the tables back.
// Used from the test thread.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "library/library_folders.h"
#include "library/track_library.h"

namespace qv::test {

// A fresh library with its folders under `root`; null, with the test failed, when it cannot open.
inline std::shared_ptr<TrackLibrary> open_test_library(const std::filesystem::path& root) {
  const LibraryFolders folders = library_folders(root);
  const auto made = create_library_folders(folders);
  EXPECT_TRUE(made.ok());
  if (!made.ok()) return nullptr;
  auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
  EXPECT_TRUE(opened.ok()) << opened.error();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// Runs statements without parameters; fails the test on an error.
inline void exec_sql(TrackLibrary& library, const std::string& text) {
  auto conn = library.lock();
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(conn.db(), text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
      << (message ? message : "") << "\n"
      << text;
  sqlite3_free(message);
}

// The first column of the first row as text; "<none>" without a row, "NULL" for NULL.
inline std::string sql_scalar(TrackLibrary& library, const std::string& text) {
  auto conn = library.lock();
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(conn.db(), text.c_str(), -1, &stmt, nullptr), SQLITE_OK) << text;
  std::string out = "<none>";
  if (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    out = t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(stmt, 0))) : "NULL";
  }
  sqlite3_finalize(stmt);
  return out;
}

}  // namespace qv::test
