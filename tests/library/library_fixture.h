// A real library database in a temporary data folder, with small helpers that reach the
// connection directly to set up rows the way import would and to inspect the tables.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "library/library_folders.h"
#include "library/track_library.h"
#include "library_db.h"
#include "temp_dir.h"

namespace qv::test {

// A small file that is no audio.
inline void touch(const std::filesystem::path& path) { std::ofstream(path) << "x"; }

class LibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    folders = library_folders(dir.path());
    ASSERT_TRUE(create_library_folders(folders).ok());
    auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
    ASSERT_TRUE(opened.ok()) << opened.error();
    library = std::move(opened).value();
  }

  // Runs statements without parameters; fails the test on an error.
  void sql(const std::string& text) { exec_sql(*library, text); }

  // The error text of statements expected to fail ("" when they succeed).
  std::string sql_error(const std::string& text) {
    auto conn = library->lock();
    char* message = nullptr;
    sqlite3_exec(conn.db(), text.c_str(), nullptr, nullptr, &message);
    std::string out = message ? message : "";
    sqlite3_free(message);
    return out;
  }

  // The first column of the first row as text ("<none>" without a row, "NULL" for NULL).
  std::string scalar(const std::string& text) { return sql_scalar(*library, text); }

  // A track row as an import would leave it, with the schema's defaults for the rest.
  int64_t add_track(int64_t id, const std::string& title = "Title", const std::string& artist = "Artist") {
    sql("INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, artist, "
        "date_added_unix) VALUES (" +
        std::to_string(id) + ", '/music/" + std::to_string(id) + ".mp3', 'hash', 1000, '" + title + "', '" +
        artist + "', 1700000000)");
    return id;
  }

  TempDir dir;
  LibraryFolders folders;
  std::shared_ptr<TrackLibrary> library;
};

}  // namespace qv::test
