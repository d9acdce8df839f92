// The track search on a real library: full text with awkward words, crates and smart-crate
// rules, tempo and key filters (which only measured tempos and keys meet), limits and the
// harmonic tiers. Test thread only.
#include <gtest/gtest.h>

#include <vector>

#include "analysis/beatgrid_json.h"
#include "library/track_search.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

class TrackSearchTest : public LibraryTest {
 protected:
  void set(int64_t id, const std::string& assignments) {
    sql("UPDATE tracks SET " + assignments + " WHERE id = " + std::to_string(id));
  }

  // A row as the full import leaves it: with a grid and a length, its tempo and key measured.
  int64_t add_analysed(int64_t id) {
    add_track(id);
    set(id, "grid_anchors_json = '[{\"sample_frame\":0,\"bpm\":120.0}]', duration_sec = 200.0");
    return id;
  }

  std::vector<int64_t> ids(const TrackSearchFilter& filter) {
    Result<std::vector<TrackRecord>> found = library_search_tracks(*library, filter);
    EXPECT_TRUE(found.ok()) << found.error();
    std::vector<int64_t> out;
    if (found) {
      for (const TrackRecord& t : *found) out.push_back(t.id);
    }
    return out;
  }

  static TrackSearchFilter filter(std::string query = "") {
    TrackSearchFilter f;
    f.query = std::move(query);
    f.limit = 2000;
    return f;
  }
};

TEST(HarmonicTier, AgainstEightA) {
  const struct {
    const char* key;
    uint8_t tier;
  } cases[] = {{"8A", 1}, {" 8a ", 1}, {"9A", 2}, {"7A", 2}, {"8B", 3}, {"10A", 4}, {"3A", 4},
               {"5A", 0}, {"9B", 0}, {"", 0},   {"13A", 0}, {"1A", 0}, {"12A", 0}};
  for (const auto& c : cases) EXPECT_EQ(harmonic_match_tier(c.key, "8A"), c.tier) << c.key;
  // Wrapping around the wheel: 12A is one step from 1A, 3A two steps up.
  EXPECT_EQ(harmonic_match_tier("12A", "1A"), 2);
  EXPECT_EQ(harmonic_match_tier("3A", "1A"), 4);
  EXPECT_EQ(harmonic_match_tier("8A", "nonsense"), 0);
}

TEST(FtsMatchExpression, EachWordIsAQuotedPrefixPhrase) {
  EXPECT_EQ(fts_match_expression("  deep \t house\n"), R"("deep"* "house"*)");
  EXPECT_EQ(fts_match_expression(R"("deep" ac/dc "" AND)"), R"("deep"* "ac/dc"* "AND"*)");
  EXPECT_EQ(fts_match_expression(" \u00a0 "), "");
}

TEST_F(TrackSearchTest, TextMatchesWordPrefixesWhateverTheirPunctuation) {
  add_track(1, "Highway to Hell", "AC/DC");
  add_track(2, "Halo", "Beyonc\u00e9");
  add_track(3, "Deep House Anthem", "Someone");
  add_track(4, "Its (Not) Over - Remix", "Band: Name");
  EXPECT_EQ(ids(filter("beyonce")), std::vector<int64_t>{2});
  EXPECT_EQ(ids(filter("ac/dc")), std::vector<int64_t>{1});
  EXPECT_EQ(ids(filter("dee hou")), std::vector<int64_t>{3});
  EXPECT_EQ(ids(filter(R"("deep" "house")")), std::vector<int64_t>{3});
  EXPECT_EQ(ids(filter("(not) - band: its")), std::vector<int64_t>{4});
  EXPECT_EQ(ids(filter("AND")), std::vector<int64_t>{});
  // Blank text and words of quotes alone are no text filter at all.
  EXPECT_EQ(ids(filter(" \t ")), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(ids(filter(R"("" """)")), (std::vector<int64_t>{1, 2, 3, 4}));
}

TEST_F(TrackSearchTest, CratesSmartRulesTempoAndKeyFilters) {
  for (int64_t id = 1; id <= 5; ++id) add_analysed(id);
  set(1, "bpm = 125.9, camelot_key = '8A'");
  set(2, "bpm = 126, camelot_key = '8a'");
  set(3, "bpm = 130, camelot_key = '9B', stem_cache_path = '/stems/3.qvstem'");
  set(4, "bpm = 130.1, camelot_key = '8A'");
  set(5, "bpm = 128, camelot_key = ''");
  sql("INSERT INTO crates(id, name, is_smart_crate, smart_rules_json) VALUES "
      "(1, 'Plain', 0, '{}'), (2, 'Tempo', 1, '{\"bpm_min\":126,\"bpm_max\":130}'), "
      "(3, 'Lower key', 1, '{\"camelot\":\"8a\"}'), (4, 'All', 1, '{}'), (5, 'Broken', 1, 'not json'), "
      "(6, 'Odd types', 1, '{\"bpm_min\":\"126\",\"camelot\":8}'), (7, 'Quote', 1, '{\"camelot\":\"8A'' OR 1=1 --\"}')");
  sql("INSERT INTO crate_tracks(crate_id, track_id, sort_order) VALUES (1, 4, 0), (1, 2, 1)");

  auto in_crate = [&](int64_t crate) {
    TrackSearchFilter f = filter();
    f.crate_id = crate;
    return ids(f);
  };
  EXPECT_EQ(in_crate(1), (std::vector<int64_t>{2, 4}));
  EXPECT_EQ(in_crate(2), (std::vector<int64_t>{2, 3, 5}));  // members or not
  EXPECT_EQ(in_crate(3), (std::vector<int64_t>{2}));        // the rule compares as stored
  EXPECT_EQ(in_crate(4), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(in_crate(5), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(in_crate(6), (std::vector<int64_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(in_crate(7), std::vector<int64_t>{});  // a quote in a rule is only text
  EXPECT_EQ(in_crate(99), std::vector<int64_t>{});

  TrackSearchFilter key = filter();
  key.camelot_key = "8a";
  EXPECT_EQ(ids(key), (std::vector<int64_t>{1, 2, 4}));
  TrackSearchFilter stems = filter();
  stems.stems_only = true;
  EXPECT_EQ(ids(stems), std::vector<int64_t>{3});
  TrackSearchFilter tempo = filter();
  tempo.bpm_min = 126;
  tempo.bpm_max = 130;
  EXPECT_EQ(ids(tempo), (std::vector<int64_t>{2, 3, 5}));
  tempo.bpm_min = 128;
  tempo.bpm_max = 120;
  EXPECT_EQ(ids(tempo), std::vector<int64_t>{});
}

// A row without an analysis of its own carries placeholders (a quick import waiting for its
// analysis: 120 BPM, 8A) or nothing measured (a file that never decoded); a measured track may
// have no beat (tempo 0, a grid without a tempo) or no pitched content (no key). All are listed
// and found by their words, but selected by no tempo or key they do not hold, in a filter or a
// smart crate's rules alike: a track with a key and no beat is still found by its key.
TEST_F(TrackSearchTest, TracksWithoutAnalysisMeetNoTempoOrKeyCondition) {
  add_analysed(1);
  set(1, "bpm = 124.0, camelot_key = '8A', title = 'Measured'");
  add_track(2, "Waiting");
  set(2, "bpm = 120.0, camelot_key = '8A', duration_sec = 200.0");
  add_track(3, "Garbage Song");
  set(3, "bpm = 0.0, camelot_key = ''");
  add_analysed(4);
  set(4, "bpm = 120.0, camelot_key = '8A', duration_sec = 0.0");  // a length measured from nothing
  add_analysed(5);
  set(5, "bpm = 0.0, camelot_key = '8A', grid_anchors_json = '" + std::string(kNoBeatGridJson) + "'");  // a drone
  add_analysed(6);
  set(6, "bpm = 0.0, camelot_key = '', key_index = -1, grid_anchors_json = '" + std::string(kNoBeatGridJson) + "'");
  sql("INSERT INTO crates(id, name, is_smart_crate, smart_rules_json) VALUES (1, 'Harmonic 8A', 1, "
      "'{\"camelot\":\"8A\"}'), (2, 'Slow', 1, '{\"bpm_max\":130}'), (3, 'Everything', 1, '{}'), "
      "(4, 'No key', 1, '{\"camelot\":\"\"}')");
  auto in_crate = [&](int64_t crate) {
    TrackSearchFilter f = filter();
    f.crate_id = crate;
    return ids(f);
  };
  EXPECT_EQ(in_crate(1), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(in_crate(2), std::vector<int64_t>{1});
  EXPECT_EQ(in_crate(3), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(in_crate(4), std::vector<int64_t>{});

  TrackSearchFilter key = filter();
  key.camelot_key = "8A";
  EXPECT_EQ(ids(key), (std::vector<int64_t>{1, 5}));
  TrackSearchFilter tempo = filter();
  tempo.bpm_max = 125;
  EXPECT_EQ(ids(tempo), std::vector<int64_t>{1});
  tempo.bpm_min = 0;
  EXPECT_EQ(ids(tempo), std::vector<int64_t>{1});
  EXPECT_EQ(ids(filter("garbage")), std::vector<int64_t>{3});

  TrackSearchFilter harmonic = filter();
  harmonic.master_camelot = "8A";
  Result<std::vector<TrackRecord>> tiers = library_search_tracks(*library, harmonic);
  ASSERT_TRUE(tiers.ok());
  std::vector<int> tier_of;
  for (const TrackRecord& t : *tiers) tier_of.push_back(t.harmonic_match_tier);
  EXPECT_EQ(tier_of, (std::vector<int>{1, 0, 0, 0, 1, 0}));
  harmonic.harmonic_only = true;
  EXPECT_EQ(ids(harmonic), (std::vector<int64_t>{1, 5}));
}

TEST_F(TrackSearchTest, TiersWithoutHarmonicOnlyKeepIdOrderAndAnUnparsableReferenceKeepsNothing) {
  const char* keys[] = {"3A", "8B", "8A"};
  for (int64_t id = 1; id <= 3; ++id) {
    add_analysed(id);
    set(id, std::string("camelot_key = '") + keys[id - 1] + "'");
  }
  TrackSearchFilter f = filter();
  f.master_camelot = "8A";
  Result<std::vector<TrackRecord>> found = library_search_tracks(*library, f);
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].harmonic_match_tier, 4);
  EXPECT_EQ((*found)[1].harmonic_match_tier, 3);
  EXPECT_EQ((*found)[2].harmonic_match_tier, 1);
  f.master_camelot = "";
  f.harmonic_only = true;
  EXPECT_EQ(ids(f), std::vector<int64_t>{});
}

TEST_F(TrackSearchTest, EachTrackCarriesItsCuesAndPagesContinueAfterAnId) {
  for (int64_t id = 1; id <= 4; ++id) add_track(id);
  sql("INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame) VALUES "
      "(2, 3, 'hotcue', 30), (2, 1, 'hotcue', 10), (4, 0, 'loop', 5)");
  Result<std::vector<TrackRecord>> found = library_search_tracks(*library, filter());
  ASSERT_TRUE(found.ok());
  ASSERT_EQ(found->size(), 4u);
  ASSERT_EQ((*found)[1].cues.size(), 2u);
  EXPECT_EQ((*found)[1].cues[0].slot_index, 1);
  EXPECT_EQ((*found)[1].cues[1].slot_index, 3);
  EXPECT_TRUE((*found)[2].cues.empty());
  EXPECT_EQ((*found)[3].cues.size(), 1u);

  Result<std::vector<TrackRecord>> page = library_search_tracks_after(*library, filter(), 2, 1);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->size(), 1u);
  EXPECT_EQ(page->front().id, 3);
}

// The budget counts the rows that the answer will hold, with their cues: a harmonic search's
// dropped rows are not counted, and the pages of the gig check have no budget.
TEST_F(TrackSearchTest, SearchesWhoseAnswerWouldPassTheBudgetAreRefused) {
  const char* keys[] = {"8A", "5A", "8A"};
  for (int64_t id = 1; id <= 3; ++id) {
    add_analysed(id);
    set(id, std::string("camelot_key = '") + keys[id - 1] + "', comment = replace(hex(zeroblob(1500)), '0', 'c')");
  }
  sql("INSERT INTO cues_and_loops(track_id, slot_index, cue_type, start_frame, label) VALUES "
      "(3, 0, 'hotcue', 30, replace(hex(zeroblob(1500)), '0', 'l'))");
  TrackSearchFilter harmonic = filter();
  harmonic.master_camelot = "8A";
  harmonic.harmonic_only = true;
  Result<std::vector<TrackRecord>> kept = library_search_tracks(*library, harmonic);
  ASSERT_TRUE(kept.ok());
  ASSERT_EQ(kept->size(), 2u);
  TrackAnswerBudget budget(kNoAnswerBudget);
  for (const TrackRecord& t : *kept) ASSERT_TRUE(budget.count(t));

  EXPECT_TRUE(library_search_tracks(*library, harmonic, budget.least_bytes()).ok());
  for (const TrackSearchFilter& f : {harmonic, filter()}) {
    // The harmonic search's rows fit either limit and its cue does not; the plain search's
    // third row does not fit.
    for (size_t short_by : {size_t{1}, size_t{2999}}) {
      auto refused = library_search_tracks(*library, f, budget.least_bytes() - short_by);
      ASSERT_FALSE(refused.ok());
      EXPECT_EQ(refused.error(), "Answer too large: ask for fewer tracks");
    }
  }
  EXPECT_EQ(library_search_tracks_after(*library, filter(), 0, 10)->size(), 3u);
}

}  // namespace
}  // namespace qv::test
