// Hot cue upserts and the single session checkpoint.
#include <gtest/gtest.h>

#include <chrono>

#include "common/json.h"
#include "library/hot_cues.h"
#include "library/session_checkpoint.h"
#include "library/track_lookup.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

using HotCues = LibraryTest;
using Checkpoint = LibraryTest;

// A cue is addressed by track and slot: the second write to slot 4 turns the loop into a hot cue
// in the same row, while slot 5 has no row yet and gets a new one. An id handed out earlier
// therefore still names the cue in that slot.
TEST_F(HotCues, SavingASlotAgainKeepsItsRowAndId) {
  add_track(1);
  ASSERT_TRUE(library_upsert_cue(*library, 1, 4, "loop", 1000, 5000, "Loop", "#FF0000").ok());
  // Read before the slot is written again; it comes back as text, which is why the ids below are
  // compared through std::to_string.
  const std::string id = scalar("SELECT id FROM cues_and_loops WHERE slot_index = 4");
  ASSERT_TRUE(save_hot_cue(*library, 1, 4, 2222, " Drop ", "#00FF00").ok());
  ASSERT_TRUE(save_hot_cue(*library, 1, 5, 3333, "", "#00E5FF").ok());

  auto track = library_get_track(*library, 1);
  ASSERT_TRUE(track.ok());
  ASSERT_EQ(track->cues.size(), 2u);
  // The checks by position rely on the track's cues coming back with slot 4 ahead of slot 5.
  const CueRecord& cue = track->cues[0];
  EXPECT_EQ(std::to_string(cue.id), id);
  EXPECT_EQ(cue.cue_type, "hotcue");
  EXPECT_EQ(cue.start_frame, 2222u);
  // The loop's end at 5000 must not survive: a hot cue has only a start, and its end is stored as
  // 0.
  EXPECT_EQ(cue.end_frame, 0u);
  EXPECT_EQ(cue.label, " Drop ");  // labels are not trimmed
  EXPECT_EQ(cue.color_hex, "#00FF00");
  EXPECT_NE(std::to_string(track->cues[1].id), id);
}

TEST_F(HotCues, RefusesAnUnknownTrackAndATypeOutsideTheList) {
  add_track(1);
  // Only track 1 exists. The refusal comes from SQLite itself, so it depends on foreign keys being
  // enforced on the library's connection, which SQLite normally leaves off until asked.
  EXPECT_EQ(save_hot_cue(*library, 99, 0, 0, "", "#00E5FF").error(), "FOREIGN KEY constraint failed");
  const Status bad_type = library_upsert_cue(*library, 1, 0, "cue", 0, 0, "", "#00E5FF");
  // rfind with position 0 tests for a prefix, since SQLite appends details of the failed
  // constraint to this text.
  EXPECT_EQ(bad_type.error().rfind("CHECK constraint failed", 0), 0u) << bad_type.error();
  EXPECT_EQ(scalar("SELECT count(*) FROM cues_and_loops"), "0");
}

TEST_F(Checkpoint, RoundTripsThePayloadByteForByte) {
  auto none = library_get_session_checkpoint(*library);
  ASSERT_TRUE(none.ok());
  // Having no checkpoint is a successful answer with an empty optional, not an error.
  EXPECT_FALSE(none->has_value());

  // Not JSON, with a NUL byte, quotes and non-ASCII text: stored and answered unchanged.
  const std::string payload = std::string("{\"decks\":[1,2]} \0 tail \"é\"\n", 27);
  // The stamp has whole seconds, so it is held between readings taken before and after the save; a
  // second that ticks over in between does no harm.
  const int64_t before = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count();
  ASSERT_TRUE(library_save_session_checkpoint(*library, payload, false).ok());
  const int64_t after = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch()).count();
  auto saved = library_get_session_checkpoint(*library);
  ASSERT_TRUE(saved.ok() && saved->has_value());
  // Comparing as std::string covers the bytes after the NUL too, where a C string comparison would
  // stop.
  EXPECT_EQ((*saved)->payload_json, payload);
  EXPECT_FALSE((*saved)->was_clean_exit);
  EXPECT_GE((*saved)->updated_at_unix, before);
  EXPECT_LE((*saved)->updated_at_unix, after);

  // An empty payload is still a checkpoint, distinct from none, and it replaces the single row
  // instead of adding a second.
  ASSERT_TRUE(library_save_session_checkpoint(*library, "", true).ok());
  auto replaced = library_get_session_checkpoint(*library);
  ASSERT_TRUE(replaced.ok() && replaced->has_value());
  EXPECT_EQ((*replaced)->payload_json, "");
  EXPECT_TRUE((*replaced)->was_clean_exit);
  EXPECT_EQ(scalar("SELECT count(*) FROM session_checkpoint"), "1");
}

TEST_F(Checkpoint, DismissingTwiceLeavesNone) {
  ASSERT_TRUE(library_save_session_checkpoint(*library, "{}", false).ok());
  EXPECT_TRUE(library_dismiss_session_checkpoint(*library).ok());
  // Nothing is left to delete by now, and that still counts as success.
  EXPECT_TRUE(library_dismiss_session_checkpoint(*library).ok());
  auto none = library_get_session_checkpoint(*library);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
}

TEST_F(Checkpoint, MarkingACleanExitKeepsThePayloadAndCreatesNone) {
  // With no checkpoint saved, the mark succeeds but inserts no row, so no empty session appears.
  ASSERT_TRUE(library_mark_session_clean_exit(*library).ok());
  EXPECT_EQ(scalar("SELECT count(*) FROM session_checkpoint"), "0");

  ASSERT_TRUE(library_save_session_checkpoint(*library, R"({"decks":[]})", false).ok());
  const std::string saved_at = scalar("SELECT updated_at_unix FROM session_checkpoint");
  ASSERT_TRUE(library_mark_session_clean_exit(*library).ok());
  auto marked = library_get_session_checkpoint(*library);
  ASSERT_TRUE(marked.ok() && marked->has_value());
  EXPECT_TRUE((*marked)->was_clean_exit);
  EXPECT_EQ((*marked)->payload_json, R"({"decks":[]})");
  // The time remains that of the save, since the mark changes only the flag.
  EXPECT_EQ(scalar("SELECT updated_at_unix FROM session_checkpoint"), saved_at);
}

// The program marks its stop as clean after its pages are gone; a save that was already on its
// way (a page's periodic save) lands after the mark and must not turn the stop into a crash.
TEST_F(Checkpoint, ASaveAfterTheCleanExitKeepsItClean) {
  ASSERT_TRUE(library_save_session_checkpoint(*library, R"({"decks":[1]})", false).ok());
  ASSERT_TRUE(library_mark_session_clean_exit(*library).ok());
  ASSERT_TRUE(library_save_session_checkpoint(*library, R"({"decks":[2]})", false).ok());
  auto saved = library_get_session_checkpoint(*library);
  ASSERT_TRUE(saved.ok() && saved->has_value());
  // The last save passed false, yet the flag set by the mark holds; only the payload moves on,
  // from [1] to [2].
  EXPECT_TRUE((*saved)->was_clean_exit);
  EXPECT_EQ((*saved)->payload_json, R"({"decks":[2]})");
}

TEST(CheckpointJson, KeepsThePayloadAsAString) {
  std::string out;
  json::Writer writer(out);
  // The payload goes out as an escaped string, not as a nested object, so text that is not JSON
  // cannot break the answer around it. The last argument is no part of the stored record and
  // becomes saved_this_run.
  write_session_checkpoint(writer, SessionCheckpoint{1700000000, true, R"({"a":1})"}, false);
  EXPECT_EQ(out, R"({"updated_at_unix":1700000000,"was_clean_exit":true,"payload_json":"{\"a\":1}","saved_this_run":false})");
}

}  // namespace
}  // namespace qv::test
