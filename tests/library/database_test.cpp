// The database file, its connection settings and the schema batch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "library/track_library.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

using Database = LibraryTest;

// WAL mode is recorded in the file itself, but synchronous, foreign_keys, temp_store and
// busy_timeout belong to a connection and start from SQLite's defaults at each open, so opening
// the library has to set them every time.
TEST_F(Database, OpensInWalModeWithForeignKeysOn) {
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "quorvane_library.sqlite"));
  EXPECT_EQ(scalar("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(scalar("PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(scalar("PRAGMA foreign_keys"), "1");
  EXPECT_EQ(scalar("PRAGMA temp_store"), "2");  // MEMORY
  EXPECT_EQ(scalar("PRAGMA busy_timeout"), "5000");
}

TEST_F(Database, TracksTableHasItsColumnsInOrder) {
  const char* expected[] = {
      "id", "file_path", "file_hash_sha256", "file_size_bytes", "title", "artist", "album", "remixer",
      "genre", "label", "comment", "year", "duration_sec", "sample_rate", "channels", "bitrate_kbps",
      "bpm", "camelot_key", "musical_key", "key_index", "energy_level", "lufs_integrated", "autogain_db",
      "first_beat_frame", "grid_anchors_json", "phrases_json", "waveform_cache_path", "stem_cache_path",
      "lyrics_lrc_path", "has_video", "play_count", "rating", "color_hex", "date_added_unix",
      "last_played_unix"};
  std::string names;
  for (const char* n : expected) names += std::string(names.empty() ? "" : ",") + n;
  // Sorting by cid gives the declared order, so a column that is moved, renamed or inserted
  // changes the joined string even when the count stays the same.
  EXPECT_EQ(scalar("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info('tracks') ORDER BY cid)"),
            names);
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('tracks')"), "35");
}

TEST_F(Database, ReopeningLeavesTheSchemaByteIdentical) {
  // Indexes that SQLite makes for itself have a NULL sql, and joining NULL with || would drop
  // their whole line from the result; coalesce keeps them in the comparison. Rowid order also
  // exposes an object that was dropped and made again.
  const std::string schema_sql = "SELECT group_concat(type || ' ' || name || ' ' || coalesce(sql, ''), char(10)) "
                                 "FROM (SELECT * FROM sqlite_schema ORDER BY rowid)";
  const std::string before = scalar(schema_sql);
  // Shows that the query really sees the schema, so that the comparison below cannot pass on two
  // empty answers.
  EXPECT_NE(before.find("CREATE TRIGGER trg_tracks_au"), std::string::npos);
  add_track(1);
  // The first handle goes before the second open, so the schema batch runs again on a closed file
  // that already holds a track.
  library.reset();
  auto reopened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  // The fixture takes over the new handle, which its SQL helpers need for the checks that follow.
  library = std::move(reopened).value();
  EXPECT_EQ(scalar(schema_sql), before);
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), "1");
}

TEST_F(Database, ATableOfAnotherLayoutIsKept) {
  // A file whose crates table predates the colour column: the batch must not touch it.
  library.reset();
  // The fixture has already made a full library here, so its file must go before a hand-made one
  // can take its place.
  std::filesystem::remove(dir.path() / "quorvane_library.sqlite");
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.path() / "quorvane_library.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE crates (id INTEGER PRIMARY KEY, name TEXT)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto opened = open_track_library(folders.data_dir, folders.waveform_dir, folders.demo_tracks_dir);
  ASSERT_TRUE(opened.ok()) << opened.error();
  library = std::move(opened).value();
  // The stored text is compared whole: an added column or a rebuilt table would change it.
  EXPECT_EQ(scalar("SELECT sql FROM sqlite_schema WHERE name = 'crates'"),
            "CREATE TABLE crates (id INTEGER PRIMARY KEY, name TEXT)");
}

TEST_F(Database, ConstraintsRefuseBadRows) {
  add_track(1);
  struct Case {
    const char* statement;
    const char* error_start;
  };
  // Each statement breaks one rule: an unlisted cue type, a checkpoint row with id 2, a cue for
  // track 9, which does not exist, and a track without its date. Only the start of the message is
  // compared, since SQLite may add the constraint's text after it.
  const Case cases[] = {
      {"INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame) VALUES (1, 0, 'cue', 0)",
       "CHECK constraint failed"},
      {"INSERT INTO session_checkpoint(id, updated_at_unix) VALUES (2, 0)", "CHECK constraint failed"},
      {"INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame) VALUES (9, 0, 'hotcue', 0)",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes) VALUES ('/x.mp3', 'h', 1)",
       "NOT NULL constraint failed: tracks.date_added_unix"},
  };
  for (const Case& c : cases) {
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(sql_error(c.statement).rfind(c.error_start, 0), 0u) << c.statement << " -> " << sql_error(c.statement);
  }
  // Both cue types are valid and the start frames differ, so the second insert can only fail on
  // the pair of track 1 and slot 0: a slot holds one entry whatever its type.
  sql("INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame) VALUES (1, 0, 'loop', 0)");
  EXPECT_EQ(sql_error("INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame) VALUES (1, 0, 'memory', 9)"),
            "UNIQUE constraint failed: cues_and_loops.track_id, cues_and_loops.slot_index");
}

TEST_F(Database, DeletingACrateCascadesToMembersAndChildCrates) {
  add_track(1);
  // Track 1 is in both crates. Deleting crate 1 takes crate 2 with it through parent_id, and each
  // crate takes its own membership row, so both tables end up empty.
  sql("INSERT INTO crates(id, name) VALUES (1, 'parent'); INSERT INTO crates(id, parent_id, name) VALUES (2, 1, 'child');"
      "INSERT INTO crate_tracks(crate_id, track_id) VALUES (1, 1), (2, 1); DELETE FROM crates WHERE id = 1");
  EXPECT_EQ(scalar("SELECT count(*) FROM crates"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM crate_tracks"), "0");
}

TEST_F(Database, FullTextIndexFollowsInsertsAndUpdates) {
  add_track(1, "Sunrise", "Aurora");
  // The lower-case term finds "Sunrise", so the match ignores case.
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'sunrise'"), "1");
  sql("UPDATE tracks SET title = 'Sunset' WHERE id = 1");
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'sunrise'"), "<none>");
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'sunset'"), "1");
  // Diacritics are folded by the tokenizer.
  sql("UPDATE tracks SET artist = 'Björk' WHERE id = 1");
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'bjork'"), "1");
}

TEST(DatabaseOpen, FailsWithSqlitesMessage) {
  TempDir dir;
  // Not a database: the first PRAGMA of the batch fails.
  std::ofstream(dir.path() / "quorvane_library.sqlite") << std::string(4096, 'x');
  // SQLite does not read the header when it opens a file, so the bad content only shows at the
  // first statement that needs it.
  auto garbage = open_track_library(dir.path(), dir.path(), dir.path());
  ASSERT_FALSE(garbage.ok());
  EXPECT_EQ(garbage.error(), "file is not a database");
  // A data folder that does not exist: the file cannot be made.
  auto missing = open_track_library(dir.path() / "absent", dir.path(), dir.path());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "The file " + (dir.path() / "absent" / "quorvane_library.sqlite").string() +
                " cannot be opened: No such file or directory");
}

// A link put in place of the library is not followed, and a new library is the user's alone.
TEST(DatabaseOpen, TakesNoLinkAndMakesTheFileForItsUserAlone) {
  TempDir dir;
  const std::filesystem::path linked = dir.path() / "linked";
  std::filesystem::create_directories(linked);
  // The target is empty because SQLite takes an empty file for a new database: had the link been
  // followed, the open would have succeeded and written the schema here. The size of 0 checked
  // below shows that nothing was written.
  std::ofstream(dir.path() / "someone-elses.sqlite") << "";
  std::filesystem::create_symlink(dir.path() / "someone-elses.sqlite", linked / "quorvane_library.sqlite");
  auto refused = open_track_library(linked, dir.path(), dir.path());
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("quorvane_library.sqlite is a link"), std::string::npos) << refused.error();
  EXPECT_EQ(std::filesystem::file_size(dir.path() / "someone-elses.sqlite"), 0u);

  auto made = open_track_library(dir.path(), dir.path(), dir.path());
  ASSERT_TRUE(made.ok()) << made.error();
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "quorvane_library.sqlite").c_str(), &info), 0);
  // The mask leaves the permission bits alone; 0600 is read and write for the owner and nothing
  // for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LibraryFolders, CreatesBothFoldersOrReportsTheFileSystem) {
  TempDir dir;
  const LibraryFolders folders = library_folders(dir.path());
  EXPECT_EQ(folders.waveform_dir, dir.path() / "cache" / "waveforms");
  EXPECT_EQ(folders.demo_tracks_dir, dir.path() / "demo_tracks");
  // The waveform folder lies two levels down, so its parent "cache" has to be made along with it.
  ASSERT_TRUE(create_library_folders(folders).ok());
  EXPECT_TRUE(create_library_folders(folders).ok());  // existing folders are fine
  EXPECT_TRUE(std::filesystem::is_directory(folders.waveform_dir));
  EXPECT_TRUE(std::filesystem::is_directory(folders.demo_tracks_dir));

  TempDir blocked;
  // A regular file now holds the name of the parent folder, so "cache/waveforms" cannot be made
  // beneath it and the system's own message comes back.
  std::ofstream(blocked.path() / "cache") << "a file, not a folder";
  const Status s = create_library_folders(library_folders(blocked.path()));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Not a directory");
}

}  // namespace
}  // namespace qv::test
