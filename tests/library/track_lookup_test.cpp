// Reading tracks with their cues, the row conversion rules, and the metadata update.
#include "library/track_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "library/hot_cues.h"
#include "library_fixture.h"

namespace qv::test {
namespace {

using TrackLookup = LibraryTest;

// The ids of the list as asked.
std::vector<int64_t> ids_of(const qv::TrackLookup& found) {
  // Each entry of `order` is an index into `tracks`, not an id, so one record can stand at several
  // places of the answer. `at` throws on an index outside `tracks`, which fails the test instead
  // of reading past the end.
  std::vector<int64_t> ids;
  for (const uint32_t i : found.order) ids.push_back(found.tracks.at(i).id);
  return ids;
}

TEST_F(TrackLookup, ReadsEveryFieldWithTheSchemaDefaults) {
  add_track(3, "Night Drive", "Kilo");
  sql("UPDATE tracks SET has_video = 7, first_beat_frame = 1234, lufs_integrated = -13.27 WHERE id = 3");
  auto track = library_get_track(*library, 3);
  ASSERT_TRUE(track.ok()) << track.error();
  EXPECT_EQ(track->id, 3);
  EXPECT_EQ(track->file_path, "/music/3.mp3");
  EXPECT_EQ(track->title, "Night Drive");
  EXPECT_EQ(track->artist, "Kilo");
  EXPECT_EQ(track->sample_rate, 44100u);
  EXPECT_EQ(track->bitrate_kbps, 320u);
  EXPECT_EQ(track->key_index, -1);
  EXPECT_EQ(track->energy_level, 5);
  // The f suffix is needed: -13.27 has no exact binary form, so the float in the record would not
  // equal the double literal.
  EXPECT_EQ(track->lufs_integrated, -13.27f);
  EXPECT_EQ(track->first_beat_frame, 1234u);
  EXPECT_EQ(track->grid_anchors_json, "[]");
  EXPECT_TRUE(track->has_video);  // any non-zero value
  // A lookup by id is given no reference key to compare with, so the tier stays 0; a track search
  // with a master key fills it.
  EXPECT_EQ(track->harmonic_match_tier, 0);
  EXPECT_TRUE(track->cues.empty());
}

// Compares the whole text, so a change in field order, number form or quoting fails here. The
// tempo is written as the integer 124 and must print as 124.0; the loudness must print as -13.27,
// without the extra digits a float shows when widened to double.
TEST_F(TrackLookup, AnswersTheTrackAsItsJsonRecord) {
  add_track(7, "Tide", "Mira");
  sql("UPDATE tracks SET has_video = 7, bpm = 124, lufs_integrated = -13.27, camelot_key = '8A' WHERE id = 7");
  ASSERT_TRUE(library_upsert_cue(*library, 7, 1, "hotcue", 88200, 0, "Drop", "#FF2A85").ok());
  auto track = library_get_track(*library, 7);
  ASSERT_TRUE(track.ok());
  std::string json;
  serialize_track_record(*track, json);
  // The table holds just the one cue, so its id is read back and the expected text need not assume
  // which id the insert gave.
  const std::string cue_id = scalar("SELECT id FROM cues_and_loops");
  EXPECT_EQ(json,
            R"({"id":7,"file_path":"/music/7.mp3","file_hash_sha256":"hash","title":"Tide","artist":"Mira",)"
            R"("album":"","genre":"","comment":"","duration_sec":0.0,"sample_rate":44100,"bitrate_kbps":320,)"
            R"("bpm":124.0,"camelot_key":"8A","musical_key":"","key_index":-1,"energy_level":5,)"
            R"("lufs_integrated":-13.27,"autogain_db":0.0,"first_beat_frame":0,"grid_anchors_json":"[]",)"
            R"("phrases_json":"[]","waveform_cache_path":"","stem_cache_path":"","lyrics_lrc_path":"",)"
            R"("has_video":true,"play_count":0,"rating":0,"harmonic_match_tier":0,"cues":[{"id":)" +
                cue_id +
                R"(,"track_id":7,"slot_index":1,"cue_type":"hotcue","start_frame":88200,"end_frame":0,)"
                R"("label":"Drop","color_hex":"#FF2A85"}]})");
}

TEST_F(TrackLookup, CuesComeBackInSlotOrder) {
  add_track(1);
  // Slots go in as 3, 0, 2, so insertion order cannot pass for slot order. The frame is 100 times
  // the slot, which ties each cue to its slot: slot 3 must come back with frame 300.
  for (int32_t slot : {3, 0, 2}) {
    ASSERT_TRUE(library_upsert_cue(*library, 1, slot, "hotcue", 100 * slot, 0, "c", "#00E5FF").ok());
  }
  auto track = library_get_track(*library, 1);
  ASSERT_TRUE(track.ok());
  ASSERT_EQ(track->cues.size(), 3u);
  EXPECT_EQ(track->cues[0].slot_index, 0);
  EXPECT_EQ(track->cues[1].slot_index, 2);
  EXPECT_EQ(track->cues[2].slot_index, 3);
  EXPECT_EQ(track->cues[2].start_frame, 300u);
  EXPECT_EQ(track->cues[2].track_id, 1);
}

TEST_F(TrackLookup, ListsRepeatIdsAndLeaveOutUnknownOnes) {
  add_track(5);
  add_track(6);
  const std::vector<int64_t> ids = {5, 999, 5, 6};
  auto tracks = library_get_tracks_by_ids(*library, ids);
  ASSERT_TRUE(tracks.ok());
  // The unknown 999 drops out without an error and the others keep the order asked for: three
  // entries in `order` over two records.
  EXPECT_EQ(ids_of(*tracks), (std::vector<int64_t>{5, 5, 6}));
  EXPECT_EQ(tracks->tracks.size(), 2u);  // the repeated id is read once
  auto empty = library_get_tracks_by_ids(*library, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->order.empty());

  // Asked for alone, an unknown id is an error, unlike in a list.
  auto unknown = library_get_track(*library, 999);
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "Query returned no rows");
}

// Cues are read for many tracks at once and handed out by id: a long list in no order, with
// a repeated id and a track without cues, still gives every track exactly its own.
TEST_F(TrackLookup, EveryListedTrackGetsItsOwnCues) {
  std::vector<int64_t> ids;
  for (int64_t id = 150; id >= 1; --id) {
    add_track(id);
    if (id != 42) {
      ASSERT_TRUE(library_upsert_cue(*library, id, 0, "hotcue", id * 10, 0, "c", "#00E5FF").ok());
    }
    ids.push_back(id);
  }
  // Track 7 gets a second cue in a later slot with frame 5. Slot order keeps its first cue at
  // frame 70, so the frame check in the loop below holds for it too.
  ASSERT_TRUE(library_upsert_cue(*library, 7, 5, "hotcue", 5, 0, "c", "#00E5FF").ok());
  ids.push_back(7);
  auto tracks = library_get_tracks_by_ids(*library, ids);
  ASSERT_TRUE(tracks.ok()) << tracks.error();
  // The answer has 151 entries: 150 down to 1, then 7 again.
  ASSERT_EQ(ids_of(*tracks), ids);
  for (const TrackRecord& t : tracks->tracks) {
    if (t.id == 42) {
      EXPECT_TRUE(t.cues.empty());
      continue;
    }
    // The start frame is ten times the track id, so a cue handed to the wrong track shows up by
    // its frame even if its track_id was filled in to match.
    ASSERT_EQ(t.cues.size(), t.id == 7 ? 2u : 1u) << t.id;
    EXPECT_EQ(t.cues[0].track_id, t.id);
    EXPECT_EQ(t.cues[0].start_frame, static_cast<uint64_t>(t.id * 10));
  }
}

// The budget counts each track as often as the ids name it, its cues included, and unknown
// ids not at all.
TEST_F(TrackLookup, ListsThatWouldPassTheAnswerBudgetAreRefused) {
  add_track(5);
  ASSERT_TRUE(library_upsert_cue(*library, 5, 0, "hotcue", 0, 0, "Drop", "#00E5FF").ok());
  const std::vector<int64_t> ids = {5, 999, 5, 5};
  auto unbounded = library_get_tracks_by_ids(*library, ids);
  ASSERT_TRUE(unbounded.ok());
  // A budget without a limit serves as the measure here: the record is counted three times because
  // the ids name track 5 three times.
  TrackAnswerBudget budget(kNoAnswerBudget);
  ASSERT_TRUE(budget.count(unbounded->tracks.at(0), 3));

  // The bound is exact: the measured size is accepted and one byte less is refused. If 999 cost
  // anything, the first call would fail.
  EXPECT_TRUE(library_get_tracks_by_ids(*library, ids, budget.least_bytes()).ok());
  auto refused = library_get_tracks_by_ids(*library, ids, budget.least_bytes() - 1);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Answer too large: ask for fewer tracks");
}

TEST_F(TrackLookup, ARowThatDoesNotConvertFailsAloneAndIsLeftOutOfLists) {
  add_track(1);
  add_track(2);
  add_track(3);
  // Values the schema's affinity keeps in a storage class the record cannot take.
  sql("UPDATE tracks SET sample_rate = 44100.5 WHERE id = 1");
  // 4294967296 is 2^32: it fits SQLite's 64-bit integers but not the field. Keeping the low 32
  // bits would give 0, which looks like a real value, so the row has to fail instead.
  sql("UPDATE tracks SET key_index = 4294967296 WHERE id = 3");
  const std::vector<int64_t> ids = {1, 2, 3};
  auto tracks = library_get_tracks_by_ids(*library, ids);
  ASSERT_TRUE(tracks.ok());
  EXPECT_EQ(ids_of(*tracks), (std::vector<int64_t>{2}));

  // Column numbers in these messages count from 0 in the order of the JSON record: id is 0,
  // sample_rate 9, key_index 14. A column read ahead of them shifts the numbers.
  auto real_rate = library_get_track(*library, 1);
  ASSERT_FALSE(real_rate.ok());
  EXPECT_EQ(real_rate.error(), "column 9 (sample_rate) holds REAL where INTEGER is required");
  auto wide_key = library_get_track(*library, 3);
  ASSERT_FALSE(wide_key.ok());
  EXPECT_EQ(wide_key.error(), "column 14 (key_index) holds 4294967296, out of the 32-bit range");
}

TEST_F(TrackLookup, IntegerColumnsTakeTheirDocumentedWidths) {
  add_track(1);
  // sample_rate keeps its low 32 bits; frames are read as unsigned; REAL-typed columns take
  // integers as floats.
  sql("UPDATE tracks SET sample_rate = 4294967296 + 48000, first_beat_frame = -1, bpm = 128, "
      "lufs_integrated = 1e300 WHERE id = 1");
  auto track = library_get_track(*library, 1);
  ASSERT_TRUE(track.ok()) << track.error();
  // 2^32 + 48000 loses its upper half and leaves 48000. key_index, in contrast, refuses a value
  // that is too wide.
  EXPECT_EQ(track->sample_rate, 48000u);
  // The 64 bits of -1 are all ones, which read as unsigned is the largest uint64_t.
  EXPECT_EQ(track->first_beat_frame, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(track->bpm, 128.0);
  // 1e300 is a valid double but far above the largest float, about 3.4e38, so it becomes infinity
  // and the row still converts.
  EXPECT_TRUE(std::isinf(track->lufs_integrated));
}

// A row that does not convert is skipped in a list, but a query that breaks off must fail the
// whole call, or missing data would look like a complete answer. The track row itself is readable;
// only the cue query fails, because the smallest 64-bit integer has no positive counterpart for
// abs to return.
TEST_F(TrackLookup, AFailedReadIsAnErrorNotAShorterList) {
  add_track(5);
  // A cue source whose rows fail while they are stepped (integer overflow at run time).
  sql("DROP TABLE cues_and_loops; CREATE VIEW cues_and_loops AS SELECT 1 AS id, 5 AS track_id, "
      "abs(-9223372036854775807 - 1) AS slot_index, 'hotcue' AS cue_type, 0 AS start_frame, "
      "0 AS end_frame, '' AS label, '' AS color_hex");
  const std::vector<int64_t> ids = {5};
  auto tracks = library_get_tracks_by_ids(*library, ids);
  ASSERT_FALSE(tracks.ok());
  EXPECT_EQ(tracks.error(), "integer overflow");
  EXPECT_EQ(library_get_track(*library, 5).error(), "integer overflow");
}

TEST_F(TrackLookup, MetadataUpdateClampsTrimsAndUpperCases) {
  add_track(1);
  struct Case {
    double bpm;
    double stored;
  };
  // Tempos are held between 20 and 300, with 0 as the exception that stays 0. NaN compares false
  // with both bounds, so a plain std::clamp would pass it through; it has to end at 20.
  const Case tempos[] = {{10.0, 20.0},
                         {512.0, 300.0},
                         {std::numeric_limits<double>::quiet_NaN(), 20.0},
                         {-std::numeric_limits<double>::infinity(), 20.0},
                         {std::numeric_limits<double>::infinity(), 300.0},
                         {127.5, 127.5},
                         {0.0, 0.0}};  // a track without a beat keeps no tempo when its tags are edited
  for (const Case& c : tempos) {
    auto track = library_update_track_metadata(*library, 1, "t", "a", "al", "g", c.bpm, "8A");
    ASSERT_TRUE(track.ok()) << track.error();
    EXPECT_EQ(track->bpm, c.stored) << c.bpm;
  }

  // Tab, no-break space, ideographic space and a line separator all count as white space.
  auto track = library_update_track_metadata(*library, 1, "  Intro  ", "\t\u00A0Artist\u3000",
                                             "\u2028Album\n", " Deep  House ", 124.0, " 8a ");
  ASSERT_TRUE(track.ok()) << track.error();
  EXPECT_EQ(track->title, "Intro");
  EXPECT_EQ(track->artist, "Artist");
  EXPECT_EQ(track->album, "Album");
  // Only the ends are trimmed: the two spaces inside the genre stay.
  EXPECT_EQ(track->genre, "Deep  House");
  EXPECT_EQ(track->camelot_key, "8A");
  // Reads the table itself, so the cleaned values are shown to be stored and not just returned.
  EXPECT_EQ(scalar("SELECT title || '|' || camelot_key FROM tracks WHERE id = 1"), "Intro|8A");

  // The key is trimmed and upper-cased but not checked against the key wheel, so "foo" is kept as
  // "FOO". The sharp s becomes two letters, which upper-casing one character at a time cannot
  // produce.
  const std::pair<const char*, const char*> keys[] = {{"foo", "FOO"}, {"", ""}, {" straße ", "STRASSE"}, {"9b", "9B"}};
  for (auto [given, stored] : keys) {
    auto t = library_update_track_metadata(*library, 1, "t", "a", "al", "g", 120.0, given);
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(t->camelot_key, stored) << given;
  }
}

TEST_F(TrackLookup, MetadataUpdateOfAnUnknownTrackChangesNothing) {
  add_track(1, "Keep");
  auto track = library_update_track_metadata(*library, 42, "New", "a", "al", "g", 120.0, "1A");
  ASSERT_FALSE(track.ok());
  EXPECT_EQ(track.error(), "Query returned no rows");
  // Joining all titles covers both ways to go wrong: a changed row and a newly inserted one would
  // each alter "Keep".
  EXPECT_EQ(scalar("SELECT group_concat(title) FROM tracks"), "Keep");
}

TEST_F(TrackLookup, FullTextSearchFollowsTheRename) {
  add_track(1, "Old Name");
  ASSERT_TRUE(library_update_track_metadata(*library, 1, "Fresh Title", "a", "", "", 120.0, "").ok());
  // The old words must leave the index as well as the new ones enter it, or a search for the
  // former title would still find the track. The rowid in the index is the track's id.
  EXPECT_EQ(scalar("SELECT count(*) FROM fts_tracks WHERE fts_tracks MATCH 'old'"), "0");
  EXPECT_EQ(scalar("SELECT rowid FROM fts_tracks WHERE fts_tracks MATCH 'fresh'"), "1");
}

TEST_F(TrackLookup, CachePathsAreStoredAsGiven) {
  add_track(1);
  ASSERT_TRUE(library_set_waveform_cache_path(*library, 1, "/cache/waveforms/abc.qvwf").ok());
  ASSERT_TRUE(library_set_stem_cache_path(*library, 1, "/cache/stems/abc.qvst").ok());
  ASSERT_TRUE(library_set_stem_cache_path(*library, 77, "/nowhere").ok());  // no row, no error
  auto track = library_get_track(*library, 1);
  ASSERT_TRUE(track.ok());
  EXPECT_EQ(track->waveform_cache_path, "/cache/waveforms/abc.qvwf");
  EXPECT_EQ(track->stem_cache_path, "/cache/stems/abc.qvst");
  // Still one track: setting a path for id 77 did not create a row.
  EXPECT_EQ(scalar("SELECT count(*) FROM tracks"), "1");
}

TEST_F(TrackLookup, CountsTheTracks) {
  // An empty library counts as 0, not as an error.
  EXPECT_EQ(*library_track_count(*library), 0);
  add_track(1);
  add_track(2);
  EXPECT_EQ(*library_track_count(*library), 2);
}

}  // namespace
}  // namespace qv::test
