// Crates and smart crates: creation, listing, updates, deletion and membership.
#include "library/crates.h"

#include <gtest/gtest.h>

#include <vector>

#include "library_fixture.h"

namespace qv::test {
namespace {

// Runs the crate functions against the fixture's library and checks them twice over: by the value
// each call answers and by SQL read straight from the tables. Tests make a crate with crate(),
// fill it with add(), and read its rows back through positions(), which shows order and gaps as
// one string. Tracks must exist before they are added, since foreign keys are enforced. Several
// tests force a failure and then check what the tables still hold.
class Crates : public LibraryTest {
 protected:
  // A failed creation is recorded without ending the test, and -1 is answered because there is no
  // crate to take an id from.
  int64_t crate(const char* name, bool smart = false) {
    auto made = create_user_crate(*library, name, "#4338CA", smart, smart ? R"({"bpm_min":126})" : "{}");
    EXPECT_TRUE(made.ok()) << made.error();
    return made.ok() ? made->id : -1;
  }
  // Gives "track@position" pairs in position order, such as "7@0 9@1". A crate without rows gives
  // "NULL", because group_concat over no rows is NULL.
  std::string positions(int64_t crate_id) {
    return scalar("SELECT group_concat(track_id || '@' || sort_order, ' ') FROM (SELECT * FROM crate_tracks "
                  "WHERE crate_id = " + std::to_string(crate_id) + " ORDER BY sort_order)");
  }
  Result<uint64_t> add(int64_t crate_id, std::vector<int64_t> ids) {
    return library_add_tracks_to_crate(*library, crate_id, ids);
  }
};

TEST_F(Crates, CreateTrimsTheNameAndAnswersTheNewCrate) {
  auto made = create_user_crate(*library, " \t Peak Time \t ", "#112233", false, "{}");
  ASSERT_TRUE(made.ok()) << made.error();
  EXPECT_EQ(made->name, "Peak Time");
  EXPECT_EQ(made->color_hex, "#112233");
  EXPECT_FALSE(made->is_smart_crate);
  EXPECT_EQ(made->smart_rules_json, "{}");
  EXPECT_EQ(made->track_count, 0);
  // Nothing else is validated: an empty name and any rules text are stored as given.
  auto odd = create_user_crate(*library, "   ", "not a colour", true, "not json");
  ASSERT_TRUE(odd.ok());
  EXPECT_EQ(odd->name, "");
  EXPECT_TRUE(odd->is_smart_crate);
  EXPECT_EQ(odd->smart_rules_json, "not json");
}

TEST_F(Crates, ListShowsRegularCratesFirstThenSmartOnesEachById) {
  // A smart crate is made first on purpose: by id alone the order would be A, B, C, so B, A, C
  // shows that the kind is compared before the id.
  const int64_t a = crate("A", true);
  const int64_t b = crate("B");
  const int64_t c = crate("C", true);
  auto list = library_list_crates(*library);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, b);
  EXPECT_EQ((*list)[1].id, a);
  EXPECT_EQ((*list)[2].id, c);
}

TEST_F(Crates, UpdateChangesTextsButNeverTheKind) {
  const int64_t smart = crate("Smart", true);
  const int64_t regular = crate("Regular");
  auto s = update_user_crate(*library, smart, "  Faster ", "#000000", R"({"bpm_min":130})");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->name, "Faster");
  EXPECT_TRUE(s->is_smart_crate);
  EXPECT_EQ(s->smart_rules_json, R"({"bpm_min":130})");
  // Rules on a regular crate are accepted, but they do not turn it into a smart one.
  auto r = update_user_crate(*library, regular, "Regular", "#000000", R"({"camelot":"8A"})");
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->is_smart_crate);

  // An update of an unknown id must fail without inserting a row, so the count below stays at the
  // two crates made above.
  auto missing = update_user_crate(*library, 999, "Ghost", "#000000", "{}");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
  EXPECT_EQ(scalar("SELECT count(*) FROM crates"), "2");
}

TEST_F(Crates, AddingAppendsInListOrderAndCountsNewTracks) {
  for (int64_t id : {5, 7, 9, 12}) add_track(id);
  const int64_t c = crate("Set");
  EXPECT_EQ(*add(c, {7, 9}), 2u);
  EXPECT_EQ(positions(c), "7@0 9@1");
  // 9 is already in: it adds nothing but still takes position 2.
  EXPECT_EQ(*add(c, {9, 12}), 1u);
  EXPECT_EQ(positions(c), "7@0 9@1 12@3");
  // The first 5 is inserted and the second finds it already there, so one track counts as new.
  EXPECT_EQ(*add(c, {5, 5}), 1u);
  EXPECT_EQ(*add(c, {}), 0u);
  // Six ids were passed in all, but only 7, 9, 12 and 5 are distinct.
  EXPECT_EQ(library_get_crate(*library, c)->track_count, 4);
}

TEST_F(Crates, AnUnknownTrackOrCrateRollsTheWholeCallBack) {
  add_track(5);
  const int64_t c = crate("Set");
  // The valid track comes first, so its insert has already succeeded when 999999 fails and there
  // is something to undo.
  auto bad_track = add(c, {5, 999999});
  ASSERT_FALSE(bad_track.ok());
  EXPECT_EQ(bad_track.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(positions(c), "NULL");  // nothing stayed, not even track 5

  auto bad_crate = add(4242, {5});
  ASSERT_FALSE(bad_crate.ok());
  EXPECT_EQ(bad_crate.error(), "FOREIGN KEY constraint failed");
  // The connection is usable again: no transaction was left open.
  EXPECT_EQ(*add(c, {5}), 1u);
}

TEST_F(Crates, RemovingAndDeletingSucceedForAbsentRows) {
  add_track(1);
  add_track(2);
  const int64_t c = crate("Set");
  ASSERT_EQ(*add(c, {1, 2}), 2u);
  EXPECT_TRUE(library_remove_track_from_crate(*library, c, 1).ok());
  EXPECT_TRUE(library_remove_track_from_crate(*library, c, 1).ok());
  EXPECT_EQ(positions(c), "2@1");  // not renumbered

  EXPECT_TRUE(library_delete_crate(*library, c).ok());
  EXPECT_TRUE(library_delete_crate(*library, 31337).ok());
  // The two counts are joined as text, so "00" means both tables are empty.
  EXPECT_EQ(scalar("SELECT count(*) FROM crates") + scalar("SELECT count(*) FROM crate_tracks"), "00");
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), "2");
}

TEST_F(Crates, AFailedDeleteKeepsTheMemberships) {
  add_track(1);
  const int64_t c = crate("Set");
  ASSERT_EQ(*add(c, {1}), 1u);
  // The crate row refuses to go after its memberships were already deleted.
  sql("CREATE TRIGGER keep_crates BEFORE DELETE ON crates BEGIN SELECT RAISE(ABORT, 'crate is locked'); END");
  // The trigger aborts the last step, so the membership can only still be there if both deletions
  // share one transaction.
  EXPECT_EQ(library_delete_crate(*library, c).error(), "crate is locked");
  EXPECT_EQ(positions(c), "1@0");
  EXPECT_EQ(library_get_crate(*library, c)->track_count, 1);
}

TEST_F(Crates, SmartCrateCountsOnlyItsMembershipRows) {
  for (int64_t id : {1, 2}) add_track(id);
  // Both tracks now satisfy the crate's bpm_min of 126, yet the count stays 0 because no
  // membership row was written.
  sql("UPDATE tracks SET bpm = 128");
  const int64_t smart = crate("Fast", true);
  EXPECT_EQ(library_get_crate(*library, smart)->track_count, 0);
  EXPECT_EQ(library_get_crate(*library, 777).error(), "Query returned no rows");
}

TEST_F(Crates, AFailedListStepIsAnError) {
  // The list needs at least one crate, or the count would never be evaluated. The view's abs() of
  // the smallest 64-bit integer has no positive counterpart, so SQLite raises the error while
  // stepping and not while preparing.
  crate("Set");
  // Membership rows whose count fails while the list is stepped.
  sql("DROP TABLE crate_tracks; CREATE VIEW crate_tracks AS SELECT abs(-9223372036854775807 - 1) AS crate_id, "
      "1 AS track_id, 0 AS sort_order");
  auto list = library_list_crates(*library);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "integer overflow");
}

}  // namespace
}  // namespace qv::test
