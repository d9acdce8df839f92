// save_hot_cue and the session checkpoint commands through the real command table on a real
// library: one row per slot keeping its id, and the checkpoint's payload kept byte for byte.
// Test thread and the runtime's threads.
#include <gtest/gtest.h>

#include <chrono>

#include "library_command_fixture.h"

namespace qv::test {
namespace {

int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

TEST_F(LibraryCommandTest, SavingASlotAgainRewritesItsRowInPlace) {
  add_track(5);
  sql("INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame, end_frame) "
      "VALUES (5, 3, 'loop', 10, 20)");
  ASSERT_EQ(run("save_hot_cue", R"({"trackId":5,"slotIndex":1,"startFrame":100,"label":"A","colorHex":"#00E5FF"})"),
            "null");
  // The loop in slot 3 becomes a hot cue without an end; slot 1 takes the second save's values.
  ASSERT_EQ(run("save_hot_cue", R"({"trackId":5,"slotIndex":3,"startFrame":9223372036854775807,"label":" B ",)"
                                R"("colorHex":"red"})"),
            "null");
  ASSERT_EQ(run("save_hot_cue", R"({"trackId":5,"slotIndex":1,"startFrame":200,"label":"A2","colorHex":"#FF2A85"})"),
            "null");

  const std::string tracks = run("get_tracks_by_ids", R"({"trackIds":[5]})");
  EXPECT_TRUE(tracks.ends_with(
      R"("cues":[{"id":2,"track_id":5,"slot_index":1,"cue_type":"hotcue","start_frame":200,"end_frame":0,)"
      R"("label":"A2","color_hex":"#FF2A85"},)"
      R"({"id":1,"track_id":5,"slot_index":3,"cue_type":"hotcue","start_frame":9223372036854775807,"end_frame":0,)"
      R"("label":" B ","color_hex":"red"}]}])"))
      << tracks;
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cues_and_loops"), "2");
}

TEST_F(LibraryCommandTest, HotCueOfAnUnknownTrackIsRefusedByTheForeignKey) {
  EXPECT_EQ(run("save_hot_cue", R"({"trackId":6,"slotIndex":0,"startFrame":0,"label":"","colorHex":""})"),
            "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM cues_and_loops"), "0");
}

TEST_F(LibraryCommandTest, CheckpointRoundTripsItsPayloadByteForByte) {
  EXPECT_EQ(run("get_session_checkpoint", "{}"), "null");

  // Not JSON, with quotes, backslashes, a control character and text beyond ASCII. The writer
  // escapes exactly what this text escapes, so the answer repeats it.
  const std::string payload = R"("{\"decks\":[1,2],\"t\":\"a\\\\b\u0001\"} ünïcode ♪ not json")";
  const int64_t before = unix_now();
  ASSERT_EQ(run("save_session_checkpoint", R"({"payloadJson":)" + payload + R"(,"wasCleanExit":false})"), "null");
  const int64_t after = unix_now();

  const std::string got = run("get_session_checkpoint", "{}");
  Result<json::Value> parsed = json::parse(got);
  ASSERT_TRUE(parsed.ok()) << got;
  const int64_t stamp = static_cast<int64_t>(parsed->find("updated_at_unix")->as_u64());
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_EQ(got, R"({"updated_at_unix":)" + std::to_string(stamp) + R"(,"was_clean_exit":false,"payload_json":)" +
                     payload + R"(,"saved_this_run":true})");
  EXPECT_EQ(scalar("SELECT payload_json FROM session_checkpoint"),
            "{\"decks\":[1,2],\"t\":\"a\\\\b\x01\"} ünïcode ♪ not json");

  ASSERT_EQ(run("save_session_checkpoint", R"({"payloadJson":"","wasCleanExit":true})"), "null");
  EXPECT_NE(run("get_session_checkpoint", "{}").find(R"("was_clean_exit":true,"payload_json":"","saved_this_run":true})"),
            std::string::npos);

  EXPECT_EQ(run("dismiss_session_checkpoint", "{}"), "null");
  EXPECT_EQ(run("get_session_checkpoint", "{}"), "null");
  EXPECT_EQ(run("dismiss_session_checkpoint", "{}"), "null");
  EXPECT_EQ(run("get_session_checkpoint", "{}"), "null");
}

// Only the set a previous run left is offered for restore: once a page of this run saves (or one
// dismisses it), the stored record is this run's and every page drops its offer, at once.
TEST_F(LibraryCommandTest, TheCheckpointOfThePreviousRunIsOfferedUntilThisRunWritesOrDismissesIt) {
  sql("INSERT INTO session_checkpoint(id, updated_at_unix, was_clean_exit, payload_json) VALUES (1, 5, 0, '{}')");
  EXPECT_EQ(run("get_session_checkpoint", "{}"),
            R"({"updated_at_unix":5,"was_clean_exit":false,"payload_json":"{}","saved_this_run":false})");
  EXPECT_EQ(event_count("quorvane://session-offer-closed"), 0u);
  for (int save = 0; save < 2; ++save) {
    ASSERT_EQ(run("save_session_checkpoint", R"({"payloadJson":"{}","wasCleanExit":false})"), "null");
  }
  EXPECT_EQ(event_count("quorvane://session-offer-closed"), 1u);
  EXPECT_NE(run("get_session_checkpoint", "{}").find(R"("saved_this_run":true})"), std::string::npos);
}

TEST_F(LibraryCommandTest, DismissingThePreviousRunsCheckpointClosesEveryPagesOffer) {
  sql("INSERT INTO session_checkpoint(id, updated_at_unix, was_clean_exit, payload_json) VALUES (1, 5, 1, '{}')");
  EXPECT_EQ(run("dismiss_session_checkpoint", "{}"), "null");
  EXPECT_EQ(event_count("quorvane://session-offer-closed"), 1u);
  EXPECT_EQ(run("get_session_checkpoint", "{}"), "null");
}

}  // namespace
}  // namespace qv::test
