// The real command table over a real library database in a temporary data folder: the
// library slot is filled as start-up would fill it, and a few helpers reach the connection
// directly to lay out rows and to look at the tables. Test thread, plus the runtime's threads.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_table.h"
#include "command_fixture.h"
#include "library/library_folders.h"
#include "library/track_library.h"
#include "temp_dir.h"

namespace qv::test {

class LibraryCommandTest : public CommandFixture {
 protected:
  void SetUp() override {
    const LibraryFolders folders = library_folders(dir.path());
    ASSERT_TRUE(create_library_folders(folders).ok());
    auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
    ASSERT_TRUE(opened.ok()) << opened.error();
    library = std::move(opened).value();
    ASSERT_TRUE(state().track_library.set(library));
  }

  // The answer of the program's own row: JSON text, or the error text after "error: ".
  std::string run(const std::string& name, const std::string& args_json) {
    return answer_text(command_table(), name, args_json);
  }

  void sql(const std::string& text) {
    auto conn = library->lock();
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(conn.db(), text.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << (message ? message : "") << "\n"
        << text;
    sqlite3_free(message);
  }

  // The first column of the first row as text; "<none>" without a row, "NULL" for NULL.
  std::string scalar(const std::string& text) {
    auto conn = library->lock();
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

  // A track row as import leaves it before analysis, with the schema's defaults for the rest.
  void add_track(int64_t id, const std::string& title = "Title") {
    const std::string n = std::to_string(id);
    sql("INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, artist, date_added_unix) "
        "VALUES (" + n + ", '/music/" + n + ".mp3', 'hash', 1000, '" + title + "', 'Artist', 1700000000)");
  }

  TempDir dir;
  std::shared_ptr<TrackLibrary> library;
};

}  // namespace qv::test
