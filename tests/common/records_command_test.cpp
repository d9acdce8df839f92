// Exact JSON of the records that command answers carry: tracks with their cues, crates,
// mapping rules and playlist summaries, alone and as lists.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/records/crate_record.h"
#include "common/records/midi_mapping_rule.h"
#include "common/records/playlist_summary.h"
#include "common/records/track_record.h"
#include "non_finite.h"

namespace qv {
namespace {

using test::kInf;
using test::kNaN;
// Sixteen hex digits four times over give 64, the length of a SHA-256 digest in hex. The same
// constant goes into the records and the expected texts.
const std::string kHash = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Every answer must itself be strict JSON with exactly the record's keys.
void expect_object_with_keys(const std::string& text, size_t keys) {
  // Keeping repeated keys lets a key that was written twice count twice. A plain parse would keep
  // one of them, and the count below could still come out right.
  Result<json::Value> v = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
  // In a helper, ASSERT leaves the helper but not the test that called it. It stands before v is
  // used, since a failed parse has no value to look into.
  ASSERT_TRUE(v.ok()) << v.error() << "\n" << text;
  ASSERT_TRUE(v->is_object());
  EXPECT_EQ(v->members().size(), keys);
}

// Fills the record with values that are hard to write: quotes and a backslash in the path, bytes
// outside ASCII in the tags, JSON inside a text field. phrases_json, stem_cache_path,
// lyrics_lrc_path and has_video are left alone, so the expected text shows their defaults.
TrackRecord analysed_track() {
  TrackRecord t;
  t.id = 42;
  t.file_path = "/music/DJ \"Q\"\\mix.mp3";
  t.file_hash_sha256 = kHash;
  t.title = "T\xC3\xAFtle\x01";  // ï, then a control character
  t.artist = "Art\xFFist";        // a tag byte that is not UTF-8
  t.album = "Album";
  t.genre = "House";
  t.comment = "line1\nline2\t";
  t.duration_sec = 245.5;
  t.sample_rate = 44100;
  t.bitrate_kbps = 320;
  t.bpm = 128.0;
  t.camelot_key = "8A";
  t.musical_key = "Am";
  t.key_index = 9;
  t.energy_level = 7;
  // A float that decimals cannot match exactly. Widened to double before writing, it would show
  // extra digits, so the expected -13.27 holds the writer to the precision of a float.
  t.lufs_integrated = -13.27f;
  t.autogain_db = 2.5f;
  t.first_beat_frame = 1234;
  // JSON carried as text: the answer must hold it as one string with its quotes escaped, not as a
  // nested array.
  t.grid_anchors_json = R"([{"sample_frame":0,"beat_index":0,"bpm":128.0}])";
  t.waveform_cache_path = "/cache/waveforms/0123456789abcdef01234567.qvwf";
  t.play_count = 3;
  t.rating = 5;
  t.harmonic_match_tier = 2;
  // Two cues show the comma between them, and slots 0 and 3 show that gaps in the numbering are
  // kept. At 44100 frames a second the loop runs from 88200 / 44100 = 2 s to 176400 / 44100 = 4 s.
  t.cues = {
      CueRecord{1, 42, 0, "hotcue", 0, 0, "Drop", "#00E5FF"},
      CueRecord{2, 42, 3, "loop", 88200, 176400, "", "#FF0055"},
  };
  return t;
}

// Covers the three kinds of non-finite number: NaN, plus infinity and minus infinity. JSON has no
// form for them. Fields not set here appear in the expected text with the record's defaults, so
// changing a default breaks this row.
TrackRecord unanalysed_track() {
  TrackRecord t;
  t.id = 7;
  t.file_path = "/in/a.wav";
  t.file_hash_sha256 = kHash;
  t.title = "a";
  t.duration_sec = kNaN;
  t.bpm = kInf;
  t.lufs_integrated = -14.0f;
  t.autogain_db = -std::numeric_limits<float>::infinity();
  t.energy_level = 5;
  return t;
}

TEST(TrackRecordJson, WritesEveryKeyInOrderWithExactValues) {
  struct Case {
    const char* name;
    TrackRecord track;
    std::string text;
  };
  const Case cases[] = {
      {"analysed", analysed_track(),
       R"({"id":42,"file_path":"/music/DJ \"Q\"\\mix.mp3","file_hash_sha256":")" + kHash +
           R"(","title":"T)" "\xC3\xAF" R"(tle\u0001","artist":"Art)" "\xEF\xBF\xBD" R"(ist","album":"Album",)"
           R"("genre":"House","comment":"line1\nline2\t","duration_sec":245.5,"sample_rate":44100,)"
           R"("bitrate_kbps":320,"bpm":128.0,"camelot_key":"8A","musical_key":"Am","key_index":9,)"
           R"("energy_level":7,"lufs_integrated":-13.27,"autogain_db":2.5,"first_beat_frame":1234,)"
           R"("grid_anchors_json":"[{\"sample_frame\":0,\"beat_index\":0,\"bpm\":128.0}]","phrases_json":"[]",)"
           R"("waveform_cache_path":"/cache/waveforms/0123456789abcdef01234567.qvwf","stem_cache_path":"",)"
           R"("lyrics_lrc_path":"","has_video":false,"play_count":3,"rating":5,"harmonic_match_tier":2,)"
           R"("cues":[{"id":1,"track_id":42,"slot_index":0,"cue_type":"hotcue","start_frame":0,"end_frame":0,)"
           R"("label":"Drop","color_hex":"#00E5FF"},{"id":2,"track_id":42,"slot_index":3,"cue_type":"loop",)"
           R"("start_frame":88200,"end_frame":176400,"label":"","color_hex":"#FF0055"}]})"},
      // No key yet: -1 and an empty text, not null; non-finite floats become null, keys stay.
      {"unanalysed", unanalysed_track(),
       R"({"id":7,"file_path":"/in/a.wav","file_hash_sha256":")" + kHash +
           R"(","title":"a","artist":"","album":"","genre":"","comment":"","duration_sec":null,)"
           R"("sample_rate":0,"bitrate_kbps":0,"bpm":null,"camelot_key":"","musical_key":"","key_index":-1,)"
           R"("energy_level":5,"lufs_integrated":-14.0,"autogain_db":null,"first_beat_frame":0,)"
           R"("grid_anchors_json":"[]","phrases_json":"[]","waveform_cache_path":"","stem_cache_path":"",)"
           R"("lyrics_lrc_path":"","has_video":false,"play_count":0,"rating":0,"harmonic_match_tier":0,"cues":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    serialize_track_record(c.track, out);
    EXPECT_EQ(out, c.text);
    // The 29 are the keys of the track itself; those inside the cues do not count. Parsing also
    // shows that the text is valid JSON, which a match with a hand-written text does not.
    expect_object_with_keys(out, 29);
  }
}

TEST(TrackRecordJson, CueRowsAreTheCuesKeyAfterAComma) {
  // Starts with an object left open, as a caller would have it. The serializer adds its comma, key
  // and array to the end and leaves the closing brace to the caller.
  std::string out = "{\"id\":1";
  serialize_cue_rows({}, out);
  EXPECT_EQ(out, R"({"id":1,"cues":[])");
  out.clear();
  // The comma comes even when out is empty, so it does not depend on what was written before. The
  // start frame is 2^64 - 1, which would be rounded if it passed through a double. An end before
  // the start is written as given.
  serialize_cue_rows({CueRecord{5, 1, -1, "memory", 18446744073709551615u, 0, "x", "#000000"}}, out);
  EXPECT_EQ(out, R"(,"cues":[{"id":5,"track_id":1,"slot_index":-1,"cue_type":"memory",)"
                 R"("start_frame":18446744073709551615,"end_frame":0,"label":"x","color_hex":"#000000"}])");
}

TEST(CrateRecordJson, WritesSixKeys) {
  struct Case {
    CrateRecord crate;
    const char* text;
  };
  // smart_rules_json is a text field even when it holds an object: {} comes out as "{}", and the
  // quotes inside the second row's rules are escaped.
  const Case cases[] = {
      {CrateRecord{3, "Warm-up", "#4338CA", false, "{}", 0},
       R"({"id":3,"name":"Warm-up","color_hex":"#4338CA","is_smart_crate":false,"smart_rules_json":"{}","track_count":0})"},
      {CrateRecord{4, "128 \"Peak\"", "#FF0000", true, R"({"bpm_min":126})", 12},
       R"({"id":4,"name":"128 \"Peak\"","color_hex":"#FF0000","is_smart_crate":true,)"
       R"("smart_rules_json":"{\"bpm_min\":126}","track_count":12})"},
  };
  for (const Case& c : cases) {
    std::string out;
    serialize_crate_record(c.crate, out);
    EXPECT_EQ(out, c.text);
    expect_object_with_keys(out, 6);
  }
}

// In MIDI a status byte joins the message kind and the channel: kind 176 on channel 6 would be 176
// + 6 = 182. The record holds the two apart, and the JSON must give 176 and 6, not the sum.
TEST(MidiMappingRuleJson, WritesStatusKindAndChannelApart) {
  struct Case {
    MidiMappingRule rule;
    const char* text;
  };
  const Case cases[] = {
      {MidiMappingRule{0, 144, 11, "deck 1 play", false},
       R"({"channel":0,"status_kind":144,"data1":11,"script":"deck 1 play","is_continuous":false})"},
      {MidiMappingRule{6, 176, 7, "CrossfaderPos", true},
       R"({"channel":6,"status_kind":176,"data1":7,"script":"CrossfaderPos","is_continuous":true})"},
  };
  for (const Case& c : cases) {
    std::string out;
    serialize_midi_mapping_rule(c.rule, out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(PlaylistSummaryJson, WritesFiveKeys) {
  // The id and the name differ in one character, so swapping the two fields would show. The slash
  // in the name is written without an escape.
  std::string out;
  serialize_saved_playlist_summary(
      PlaylistSummary{"Friday_Set", "Friday/Set", "/home/dj/Music", "2024-06-01T21:00:00.000Z", 24}, out);
  EXPECT_EQ(out, R"({"id":"Friday_Set","name":"Friday/Set","base_folder":"/home/dj/Music",)"
                 R"("saved_at":"2024-06-01T21:00:00.000Z","track_count":24})");
}

TEST(RecordLists, EmptyListsAreEmptyArraysAndRecordsAreCommaSeparated) {
  // All four lists go into the same text without clearing it, which shows that append_list adds to
  // the end and keeps what is there.
  std::string out;
  json::append_list(out, std::vector<TrackRecord>{}, serialize_track_record);
  json::append_list(out, std::vector<CrateRecord>{}, serialize_crate_record);
  json::append_list(out, std::vector<MidiMappingRule>{}, serialize_midi_mapping_rule);
  json::append_list(out, std::vector<PlaylistSummary>{}, serialize_saved_playlist_summary);
  EXPECT_EQ(out, "[][][][]");
  out.clear();
  // Two records are the smallest list that shows a comma between items and none after the last.
  json::append_list(out, std::vector<MidiMappingRule>{{0, 144, 1, "a", false}, {1, 176, 2, "b", true}},
                    serialize_midi_mapping_rule);
  EXPECT_EQ(out, R"([{"channel":0,"status_kind":144,"data1":1,"script":"a","is_continuous":false},)"
                 R"({"channel":1,"status_kind":176,"data1":2,"script":"b","is_continuous":true}])");
}

}  // namespace
}  // namespace qv
