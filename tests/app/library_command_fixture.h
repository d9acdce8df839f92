// The real command table over a real library database in a temporary data folder: the
// library slot is filled as start-up would fill it, and a few helpers reach the connection
// directly to lay out rows and to look at the tables. Test thread, plus the runtime's threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/command_table.h"
#include "command_fixture.h"
#include "library/track_library.h"
#include "library_db.h"
#include "temp_dir.h"

namespace qv::test {

class LibraryCommandTest : public CommandFixture {
 protected:
  void SetUp() override {
    library = open_test_library(dir.path());
    ASSERT_TRUE(library);
    ASSERT_TRUE(state().track_library.set(library));
  }

  // The answer of the program's own row: JSON text, or the error text after "error: ".
  std::string run(const std::string& name, const std::string& args_json) {
    return answer_text(command_table(), name, args_json);
  }

  void sql(const std::string& text) { exec_sql(*library, text); }

  // The first column of the first row as text; "<none>" without a row, "NULL" for NULL.
  std::string scalar(const std::string& text) { return sql_scalar(*library, text); }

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
