// Crate commands through the real command table on a real library: the answers' JSON, the
// positions and counts of added tracks, the roll-back of a failed add, the list order, and the
// event that tells every page of a change.
// Test thread and the runtime's threads.
#include <gtest/gtest.h>

#include "library_command_fixture.h"

namespace qv::test {
namespace {

// Each test starts from an empty library, makes crates through the commands and checks both the
// JSON answers and the stored rows. Crates get their ids in order of creation, which is why the
// tests can write crateId 1 or 2 as literals after calling create. Tracks are inserted directly by
// SQL and must exist before they are added to a crate, since the membership table has foreign
// keys.
class CrateCommandTest : public LibraryCommandTest {
 protected:
  // Answers the command's raw reply, so a test can compare it or ignore it and use only the new
  // row.
  std::string create(const std::string& name, bool smart, const std::string& rules = "{}") {
    std::string args = R"({"name":)";
    // Name and rules are escaped because they carry tabs and quotes: the rules {"bpm_min":126}
    // travel as a JSON string with \" inside, not as a nested object.
    json::append_escaped(args, name);
    args += R"(,"colorHex":"#10B981","isSmart":)";
    args += smart ? "true" : "false";
    args += R"(,"smartRulesJson":)";
    json::append_escaped(args, rules);
    args += '}';
    return run("create_user_crate", args);
  }
  // "track:position" of the crate's rows in position order.
  std::string members(int64_t crate_id) {
    return scalar("SELECT group_concat(m, ' ') FROM (SELECT track_id || ':' || sort_order AS m FROM crate_tracks "
                  "WHERE crate_id = " + std::to_string(crate_id) + " ORDER BY sort_order)");
  }
};

TEST_F(CrateCommandTest, CreateTrimsTheNameAndAnswersTheNewCrate) {
  // Blanks and tabs go from both ends, while the spaces inside the name stay.
  EXPECT_EQ(create(" \t Warm Up Set\t ", false),
            R"({"id":1,"name":"Warm Up Set","color_hex":"#10B981","is_smart_crate":false,"smart_rules_json":"{}",)"
            R"("track_count":0})");
  // Trimming covers Unicode white space as well: an em space in front and a no-break space behind.
  EXPECT_EQ(create("\u2003Peak\u00a0", true, R"({"bpm_min":126})"),
            R"({"id":2,"name":"Peak","color_hex":"#10B981","is_smart_crate":true,)"
            R"("smart_rules_json":"{\"bpm_min\":126}","track_count":0})");
}

TEST_F(CrateCommandTest, AddedTracksTakePositionsInListOrderAndCountOnlyNewOnes) {
  for (int64_t id : {5, 7, 9, 12}) add_track(id);
  create("Crate", false);
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[7,9]})"), "2");
  EXPECT_EQ(members(1), "7:0 9:1");
  // Positions start after the highest one in use, here 1, and advance for each listed track, new
  // or not. Track 9 would take 2 but is already a member and keeps 1, so 12 lands on 3 and the
  // answer counts one.
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[9,12]})"), "1");
  EXPECT_EQ(members(1), "7:0 9:1 12:3");
  // The same track twice in one list is added once: the first 5 takes position 4, one past the
  // highest, and the second is skipped.
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[5,5]})"), "1");
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[]})"), "0");

  // A track that is not in the library fails the foreign key and the whole call rolls back.
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[12,999999]})"),
            "error: FOREIGN KEY constraint failed");
  // Track 5 exists, so here it is the crate's key that fails.
  EXPECT_EQ(run("add_tracks_to_crate", R"({"crateId":42,"trackIds":[5]})"), "error: FOREIGN KEY constraint failed");
  EXPECT_EQ(members(1), "7:0 9:1 12:3 5:4");
  EXPECT_EQ(members(42), "NULL");

  EXPECT_EQ(run("remove_track_from_crate", R"({"crateId":1,"trackId":9})"), "null");
  // Removing a track that is no longer a member is not an error.
  EXPECT_EQ(run("remove_track_from_crate", R"({"crateId":1,"trackId":9})"), "null");
  // The remaining members keep their positions; nothing is renumbered.
  EXPECT_EQ(members(1), "7:0 12:3 5:4");
}

TEST_F(CrateCommandTest, ListGivesRegularCratesThenSmartOnesEachById) {
  EXPECT_EQ(run("list_crates", "{}"), "[]");
  add_track(5);
  // The kinds are mixed on purpose: creation order gives ids 1, 2, 3, but the list must read 2, 1,
  // 3.
  create("Smart A", true, R"({"camelot":"8A"})");
  create("Regular B", false);
  // Rules are stored as plain text, so a string that is not JSON is accepted and listed unchanged.
  create("Smart C", true, "not json");
  ASSERT_EQ(run("add_tracks_to_crate", R"({"crateId":2,"trackIds":[5]})"), "1");
  EXPECT_EQ(run("list_crates", "{}"),
            R"([{"id":2,"name":"Regular B","color_hex":"#10B981","is_smart_crate":false,"smart_rules_json":"{}",)"
            R"("track_count":1},)"
            R"({"id":1,"name":"Smart A","color_hex":"#10B981","is_smart_crate":true,)"
            R"("smart_rules_json":"{\"camelot\":\"8A\"}","track_count":0},)"
            R"({"id":3,"name":"Smart C","color_hex":"#10B981","is_smart_crate":true,"smart_rules_json":"not json",)"
            R"("track_count":0}])");
}

TEST_F(CrateCommandTest, UpdateKeepsTheKindAndAnUnknownIdChangesNothing) {
  create("Smart", true, R"({"bpm_min":120})");
  // The update has no isSmart argument; the answer must still say true, from the stored row.
  EXPECT_EQ(run("update_user_crate", R"({"crateId":1,"name":"  Faster ","colorHex":"#F59E0B",)"
                                     R"("smartRulesJson":"{\"bpm_min\":130}"})"),
            R"({"id":1,"name":"Faster","color_hex":"#F59E0B","is_smart_crate":true,)"
            R"("smart_rules_json":"{\"bpm_min\":130}","track_count":0})");
  EXPECT_EQ(run("update_user_crate", R"({"crateId":2,"name":"X","colorHex":"#000000","smartRulesJson":"{}"})"),
            "error: Query returned no rows");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crates"), "1");
}

// A crate's colour goes into the pages' styles: only "#RRGGBB" is taken, anything else (a url()
// that a page would fetch, another property) is an argument error and nothing is stored.
TEST_F(CrateCommandTest, AColourIsHashAndSixHexDigitsOrAnArgumentError) {
  create("Crate", false);
  // Both letter cases are accepted and answered as written, without being normalised.
  for (const char* colour : {"#abcdef", "#0A0b0C"}) {
    const std::string answer = run("update_user_crate", std::string(R"({"crateId":1,"name":"Crate","colorHex":")") +
                                                            colour + R"(","smartRulesJson":"{}"})");
    EXPECT_NE(answer.find(std::string(R"("color_hex":")") + colour), std::string::npos) << answer;
  }
  // Wrong lengths, a letter past F, a colour name and an empty text are refused. So is a leading
  // space: unlike a name, a colour is not trimmed.
  for (const char* colour : {"url(http://127.0.0.1:9/x)", "#abc", "#abcdefa", "red", "#ABCDEG", "", " #abcdef"}) {
    const std::string args = std::string(R"({"name":"Other","colorHex":")") + colour + R"(","isSmart":false,"smartRulesJson":"{}"})";
    // rfind with position 0 can only match at the very start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(run("create_user_crate", args).rfind("error: invalid args `colorHex` for command `create_user_crate`: invalid value: ", 0), 0u)
        << colour << ": " << run("create_user_crate", args);
    EXPECT_EQ(run("update_user_crate", std::string(R"({"crateId":1,"name":"Crate","colorHex":")") + colour +
                                           R"(","smartRulesJson":"{}"})")
                  .rfind("error: invalid args `colorHex` for command `update_user_crate`", 0),
              0u)
        << colour;
  }
  // The count and the colour joined: one crate, still with the last accepted colour, so no refused
  // create or update wrote a row.
  EXPECT_EQ(scalar("SELECT COUNT(*) || color_hex FROM crates"), "1#0A0b0C");
}

TEST_F(CrateCommandTest, DeleteRemovesTheCrateAndItsMembershipsButNoTrack) {
  add_track(5);
  create("Crate", false);
  ASSERT_EQ(run("add_tracks_to_crate", R"({"crateId":1,"trackIds":[5]})"), "1");
  EXPECT_EQ(run("delete_user_crate", R"({"crateId":1})"), "null");
  // Deleting a crate that is already gone answers null again.
  EXPECT_EQ(run("delete_user_crate", R"({"crateId":1})"), "null");
  // Three counts joined into one text: "001" means no crates, no memberships and one track left.
  EXPECT_EQ(scalar("SELECT (SELECT COUNT(*) FROM crates) || (SELECT COUNT(*) FROM crate_tracks) || "
                   "(SELECT COUNT(*) FROM tracks)"),
            "001");
}

// Every change reaches the other pages through the library's event; a failed one or an add that
// added nothing changes nothing they show.
TEST_F(CrateCommandTest, EachChangeTellsThePagesAndAFailureDoesNot) {
  add_track(5);
  const auto events = [&] { return event_count("quorvane://library-updated"); };
  struct Step {
    const char* command;
    std::string args;
    // The running total since the start of the steps, not the events of this step alone; a step
    // that must stay silent repeats the previous number.
    size_t events_after;
  };
  // The order matters, since each step works on what the earlier ones left: the second add of
  // track 5 is silent only because the first one stored it.
  const Step steps[] = {
      {"create_user_crate", R"({"name":"Set","colorHex":"#10B981","isSmart":false,"smartRulesJson":"{}"})", 1},
      {"update_user_crate", R"({"crateId":1,"name":"Renamed","colorHex":"#F59E0B","smartRulesJson":"{}"})", 2},
      {"update_user_crate", R"({"crateId":9,"name":"X","colorHex":"#F59E0B","smartRulesJson":"{}"})", 2},
      {"add_tracks_to_crate", R"({"crateId":1,"trackIds":[5]})", 3},
      {"add_tracks_to_crate", R"({"crateId":1,"trackIds":[5]})", 3},
      {"add_tracks_to_crate", R"({"crateId":1,"trackIds":[404]})", 3},
      {"remove_track_from_crate", R"({"crateId":1,"trackId":5})", 4},
      {"delete_user_crate", R"({"crateId":1})", 5},
  };
  // Taken after the track is laid out, so only events from the steps are counted.
  const size_t before = events();
  for (const Step& step : steps) {
    // The answer is dropped because some steps are meant to fail; only the event count is judged.
    run(step.command, step.args);
    EXPECT_EQ(events() - before, step.events_after) << step.command << " " << step.args;
  }
}

}  // namespace
}  // namespace qv::test
