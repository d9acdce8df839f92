// Saved playlist records in both directions: the exact compact and pretty texts, the reading
// rules of entries and payloads from text and from command arguments, and the resolution
// record that nests a track and an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json.h"
#include "common/json_record.h"
#include "common/records/playlist_entry_resolution.h"
#include "common/records/saved_playlist.h"

namespace qv {
namespace {

// Writes entries back as text so that a row can compare a whole list, defaults included, with one
// string. The helpers below rely on it for their accepted cases.
std::string written(const std::vector<SavedPlaylistEntry>& entries) {
  std::string out;
  json::append_list(out, entries, serialize_saved_playlist_entry);
  return out;
}

// Takes the route of command arguments: the text is parsed first and the reader sees just the
// value. A key given twice is already down to its last value by then, and messages carry no line
// or column. The prefix "parse: " tells broken JSON from a refused record.
std::string entries_from_value(const std::string& text) {
  Result<json::Value> v = json::parse(text);
  if (!v) return "parse: " + v.error();
  Result<std::vector<SavedPlaylistEntry>> entries = deserialize_saved_playlist_entry_value(*v);
  return entries ? written(*entries) : entries.error();
}

// Takes the route of stored text: the reader gets the raw text, so it can refuse repeated keys and
// add the line and column to its messages.
std::string entries_from_text(const std::string& text) {
  Result<std::vector<SavedPlaylistEntry>> entries = deserialize_saved_playlist_entry(text);
  return entries ? written(*entries) : entries.error();
}

// Holds just the keys an entry cannot do without. The constant after it is the same entry written
// out: all ten keys, with null for the path, "" for texts and 0.0 for numbers.
const std::string kMinimal = R"({"original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X"})";
const std::string kMinimalWritten =
    R"({"relative_path":null,"original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
    R"("album":"","genre":"","duration_sec":0.0,"bpm":0.0,"camelot_key":""})";

TEST(SavedPlaylistEntryReading, FollowsTheEntryRulesFromValueAndFromText) {
  struct Case {
    const char* name;
    std::string text;
    std::string from_value;
    std::string from_text;
  };
  // The column is where the reader stood when it knew of the fault. A missing field is known at
  // the closing brace: column 41. A wrong scalar is reported at its last character, so null
  // filling columns 70 to 73 gives 73, and a repeated key at the end of its second name, 74. In
  // the array form the first five places are required and the other five may be left off; a null
  // holds the place of an absent relative path.
  const Case cases[] = {
      {"only the four required keys", "[" + kMinimal + "]", "[" + kMinimalWritten + "]",
       "[" + kMinimalWritten + "]"},
      {"relative path null",
       R"([{"relative_path":null,"original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X"}])",
       "[" + kMinimalWritten + "]", "[" + kMinimalWritten + "]"},
      {"integer duration, unknown keys skipped",
       R"([{"track_id":{"nested":[1,2]},"bpm":128.5,"duration_sec":200,"relative_path":"sub/a.mp3",)"
       R"("artist":"X","title":"A","file_name":"a.mp3","original_path":"/m/a.mp3","camelot_key":"8A"}])",
       R"([{"relative_path":"sub/a.mp3","original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
       R"("album":"","genre":"","duration_sec":200.0,"bpm":128.5,"camelot_key":"8A"}])",
       R"([{"relative_path":"sub/a.mp3","original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
       R"("album":"","genre":"","duration_sec":200.0,"bpm":128.5,"camelot_key":"8A"}])"},
      {"first missing key in field order", R"([{"original_path":"/m/a.mp3","title":"A"}])",
       "missing field `file_name`", "missing field `file_name` at line 1 column 41"},
      {"null bpm", R"([{"original_path":"p","file_name":"f","title":"t","artist":"a","bpm":null}])",
       "invalid type: null, expected f64", "invalid type: null, expected f64 at line 1 column 73"},
      {"number as path", R"([{"relative_path":5}])", "invalid type: integer `5`, expected a string",
       "invalid type: integer `5`, expected a string at line 1 column 19"},
      {"array of five", R"([[null,"/m/a.mp3","a.mp3","A","X"]])", "[" + kMinimalWritten + "]",
       "[" + kMinimalWritten + "]"},
      {"array of ten", R"([["r/a.mp3","/m/a.mp3","a.mp3","A","X","Al","Ge",1.5,90,"1B"]])",
       R"([{"relative_path":"r/a.mp3","original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
       R"("album":"Al","genre":"Ge","duration_sec":1.5,"bpm":90.0,"camelot_key":"1B"}])",
       R"([{"relative_path":"r/a.mp3","original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
       R"("album":"Al","genre":"Ge","duration_sec":1.5,"bpm":90.0,"camelot_key":"1B"}])"},
      {"array of four", R"([[null,"/m/a.mp3","a.mp3","A"]])",
       "invalid length 4, expected struct SavedPlaylistEntry with 10 elements",
       "invalid length 4, expected struct SavedPlaylistEntry with 10 elements at line 1 column 30"},
      {"array of eleven", R"([["r","o","f","t","a","al","g",1,2,"k","extra"]])",
       "invalid length 11, expected struct SavedPlaylistEntry with 10 elements",
       "invalid length 11, expected struct SavedPlaylistEntry with 10 elements at line 1 column 47"},
      {"title twice",
       R"([{"original_path":"p","file_name":"f","title":"first","artist":"a","title":"second"}])",
       R"([{"relative_path":null,"original_path":"p","file_name":"f","title":"second","artist":"a",)"
       R"("album":"","genre":"","duration_sec":0.0,"bpm":0.0,"camelot_key":""}])",
       "duplicate field `title` at line 1 column 74"},
      {"entry that is text", R"(["a.mp3"])", "invalid type: string \"a.mp3\", expected struct SavedPlaylistEntry",
       "invalid type: string \"a.mp3\", expected struct SavedPlaylistEntry at line 1 column 8"},
      {"entries that are an object", kMinimal, "invalid type: map, expected a sequence",
       "invalid type: map, expected a sequence at line 1 column 73"},
      {"empty list", "[]", "[]", "[]"},
      {"one bad entry refuses the list", "[\n  " + kMinimal + ",\n  {\"original_path\": 1}\n]",
       "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string at line 3 column 21"},
  };
  // Both routes read the same text, so a row shows side by side where they agree and where they
  // part, as with the title given twice.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entries_from_value(c.text), c.from_value);
    EXPECT_EQ(entries_from_text(c.text), c.from_text);
  }
}

TEST(SavedPlaylistEntryReading, TextMustBeOneJsonValue) {
  // The first list ends at column 2 and a space follows, so column 4 is where the second list
  // begins. A valid first value does not excuse what comes after it.
  EXPECT_EQ(entries_from_text("[] []"), "trailing characters at line 1 column 4");
  // The three bytes are a UTF-8 byte order mark. It is not skipped, so the text fails at its very
  // first column.
  EXPECT_EQ(entries_from_text("\xEF\xBB\xBF[]"), "expected value at line 1 column 1");
}

// Laid out exactly as the compact writer does it, in field order and without spaces, so the same
// constant serves as input and as expected output.
const std::string kPayload =
    R"({"version":1,"name":"Set","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[]})";

// Parses the whole argument object, has the reader pick out the playlist key, and writes the
// payload again. The result is one text, either the payload or the error, which a row can compare.
std::string payload_from_args(const std::string& args_text) {
  Result<json::Value> args = json::parse(args_text);
  if (!args) return "parse: " + args.error();
  // The key and the command name are passed along because they appear in the error text; the
  // bridge prefix in the test below is built from the same two names.
  Result<SavedPlaylistPayload> p = deserialize_saved_playlist_payload_value(*args, "playlist", "save_internal_playlist");
  if (!p) return p.error();
  std::string out;
  serialize_saved_playlist_payload(*p, out);
  return out;
}

TEST(SavedPlaylistPayloadReading, ArgumentFollowsThePayloadRulesInsideTheBridgeText) {
  // Stands before the reader's own message in each refusal below, so the rows spell out just the
  // part that differs.
  const std::string bridge = "invalid args `playlist` for command `save_internal_playlist`: ";
  // 4294967295 is 2^32 - 1, the largest value a u32 holds; it has to come back digit for digit.
  const std::string with_version_max =
      R"({"version":4294967295,"name":"Set","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[]})";
  // Pastes the version in as raw JSON, so a row decides its spelling as well as its value: 1e0, -1
  // and "1" in quotes reach the parser as written.
  auto with_version = [](const std::string& version) {
    return R"({"playlist":{"version":)" + version +
           R"(,"name":"Set","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[]}})";
  };
  struct Case {
    const char* name;
    std::string args;
    std::string outcome;
  };
  // A number's spelling decides its type: 1e0 is whole, yet it counts as floating point and is
  // refused as 1.0. -1 and 4294967296, which is 2^32, are integers out of range, so they are an
  // invalid value and not an invalid type. With version and name both missing, version is named
  // because it comes first. A null playlist and an absent one give different messages.
  const Case cases[] = {
      {"whole object", R"({"playlist":)" + kPayload + "}", kPayload},
      {"largest version", with_version("4294967295"), with_version_max},
      {"fractional version", with_version("1.5"), bridge + "invalid type: floating point `1.5`, expected u32"},
      {"exponent version", with_version("1e0"), bridge + "invalid type: floating point `1.0`, expected u32"},
      {"negative version", with_version("-1"), bridge + "invalid value: integer `-1`, expected u32"},
      {"version past 32 bits", with_version("4294967296"),
       bridge + "invalid value: integer `4294967296`, expected u32"},
      {"version as text", with_version("\"1\""), bridge + "invalid type: string \"1\", expected u32"},
      {"no version and no name", R"({"playlist":{"base_folder":"/m","saved_at":"t","entries":[]}})",
       bridge + "missing field `version`"},
      {"array of five", R"({"playlist":[1,"Set","/m","2024-06-01T21:00:00.000Z",[]]})", kPayload},
      {"array of six", R"({"playlist":[1,"Set","/m","t",[],6]})",
       bridge + "invalid length 6, expected struct SavedPlaylistPayload with 5 elements"},
      {"entries as an object", R"({"playlist":{"version":1,"name":"n","base_folder":"","saved_at":"","entries":{}}})",
       bridge + "invalid type: map, expected a sequence"},
      {"bad entry inside", R"({"playlist":{"version":1,"name":"n","base_folder":"","saved_at":"","entries":[{"title":1}]}})",
       bridge + "invalid type: integer `1`, expected a string"},
      {"name twice: the last counts",
       R"({"playlist":{"name":"Old","version":1,"name":"Set","base_folder":"/m","saved_at":"2024-06-01T21:00:00.000Z","entries":[]}})",
       kPayload},
      {"null playlist", R"({"playlist":null})", bridge + "invalid type: null, expected struct SavedPlaylistPayload"},
      {"no playlist", R"({"other":1})",
       bridge + "command save_internal_playlist missing required key playlist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(payload_from_args(c.args), c.outcome);
  }
}

// The first entry has a relative path and numbers; the second leaves them out, so the two ways of
// writing a path, text and null, meet in one payload. 301.25 is exact in binary, so its digits
// leave no room for rounding.
SavedPlaylistPayload two_entry_payload() {
  SavedPlaylistPayload p;
  p.version = 1;
  p.name = "Friday";
  p.base_folder = "/home/dj/Music";
  p.saved_at = "2024-06-01T21:00:00.000Z";
  SavedPlaylistEntry first;
  first.relative_path = "House/a.mp3";
  first.original_path = "/home/dj/Music/House/a.mp3";
  first.file_name = "a.mp3";
  first.title = "A";
  first.artist = "X";
  first.duration_sec = 301.25;
  first.bpm = 128.0;
  first.camelot_key = "8A";
  SavedPlaylistEntry second;
  second.original_path = "/elsewhere/b.flac";
  second.file_name = "b.flac";
  second.title = "B \"live\"";
  second.artist = "Y";
  p.entries = {first, second};
  return p;
}

// The second entry sets four fields and must still come out with all ten keys: readers of the
// answer find null, "" or 0.0 instead of a gap.
TEST(SavedPlaylistWriting, CompactAnswerHasEveryKeyAndNullForAnAbsentPath) {
  std::string out;
  serialize_saved_playlist_payload(two_entry_payload(), out);
  EXPECT_EQ(out,
            R"({"version":1,"name":"Friday","base_folder":"/home/dj/Music","saved_at":"2024-06-01T21:00:00.000Z",)"
            R"("entries":[{"relative_path":"House/a.mp3","original_path":"/home/dj/Music/House/a.mp3",)"
            R"("file_name":"a.mp3","title":"A","artist":"X","album":"","genre":"","duration_sec":301.25,)"
            R"("bpm":128.0,"camelot_key":"8A"},{"relative_path":null,"original_path":"/elsewhere/b.flac",)"
            R"("file_name":"b.flac","title":"B \"live\"","artist":"Y","album":"","genre":"","duration_sec":0.0,)"
            R"("bpm":0.0,"camelot_key":""}]})");
}

TEST(SavedPlaylistWriting, PrettyFileFormReadsBackUnchanged) {
  SavedPlaylistPayload p = two_entry_payload();
  // Drops the second entry to keep the expected text short. p is this test's own copy, so the
  // shortened payload is also what the text read back is compared with.
  p.entries.resize(1);
  std::string file;
  json::Writer pretty(file, /*pretty=*/true);
  write_saved_playlist_payload(pretty, p);
  // The text is compared while the writer still exists, so it must be complete once the write call
  // returns. It ends at the closing brace, with no newline after it.
  EXPECT_EQ(file,
            "{\n"
            "  \"version\": 1,\n"
            "  \"name\": \"Friday\",\n"
            "  \"base_folder\": \"/home/dj/Music\",\n"
            "  \"saved_at\": \"2024-06-01T21:00:00.000Z\",\n"
            "  \"entries\": [\n"
            "    {\n"
            "      \"relative_path\": \"House/a.mp3\",\n"
            "      \"original_path\": \"/home/dj/Music/House/a.mp3\",\n"
            "      \"file_name\": \"a.mp3\",\n"
            "      \"title\": \"A\",\n"
            "      \"artist\": \"X\",\n"
            "      \"album\": \"\",\n"
            "      \"genre\": \"\",\n"
            "      \"duration_sec\": 301.25,\n"
            "      \"bpm\": 128.0,\n"
            "      \"camelot_key\": \"8A\"\n"
            "    }\n"
            "  ]\n"
            "}");

  // Repeated keys are kept in the parsed value so that the reader, told that the source is text,
  // can find and refuse them.
  Result<json::Value> parsed = json::parse(file, json::ParseOptions{.keep_duplicate_keys = true});
  ASSERT_TRUE(parsed.ok());
  Result<SavedPlaylistPayload> back = read_saved_playlist_payload(json::Source::Text, *parsed, json::Forms::ObjectOnly);
  ASSERT_TRUE(back.ok()) << back.error();
  // Compares the two payloads through their compact text, which covers every field the writer puts
  // out, and names the difference when it fails.
  std::string original, reread;
  serialize_saved_playlist_payload(p, original);
  serialize_saved_playlist_payload(*back, reread);
  EXPECT_EQ(reread, original);

  // An empty list must stay as [] on the line of its key, without a line break between the
  // brackets. The file text is cleared first because it still holds the longer payload.
  SavedPlaylistPayload empty = p;
  empty.entries.clear();
  file.clear();
  json::Writer pretty_empty(file, /*pretty=*/true);
  write_saved_playlist_payload(pretty_empty, empty);
  EXPECT_NE(file.find("\"entries\": []\n}"), std::string::npos) << file;
}

// A playlist file's text: one object at the top (the array form is for values), a key given
// twice refused, the fault's line and column in every message.
TEST(SavedPlaylistWriting, FileTextIsReadAsOneObjectWithRepeatedKeysRefused) {
  // Repeats the steps that the round trip above uses for reading. The return type is spelled out
  // so that every return, error or text, gives a std::string of its own.
  auto read_file = [](const std::string& text) -> std::string {
    Result<json::Value> parsed = json::parse(text, json::ParseOptions{.keep_duplicate_keys = true});
    if (!parsed) return parsed.error();
    Result<SavedPlaylistPayload> p = read_saved_playlist_payload(json::Source::Text, *parsed, json::Forms::ObjectOnly);
    if (!p) return p.error();
    std::string out;
    serialize_saved_playlist_payload(*p, out);
    return out;
  };
  // The same five values are accepted as a command argument; ObjectOnly is what refuses them here.
  // Column 21 is the closing bracket of the outer array.
  EXPECT_EQ(read_file(R"([1,"Set","/m","t",[]])"),
            "invalid type: sequence, expected struct SavedPlaylistPayload at line 1 column 21");
  EXPECT_EQ(read_file("{\n  \"version\": 1,\n  \"name\": \"a\",\n  \"name\": \"b\"\n}"),
            "duplicate field `name` at line 4 column 8");
  // ObjectOnly governs the top level alone: an entry inside may still be an array of five. Empty
  // texts for the folder and the time are accepted.
  EXPECT_EQ(read_file(R"({"version":7,"name":"n","base_folder":"","saved_at":"","entries":[[null,"o","f","t","a"]]})"),
            R"({"version":7,"name":"n","base_folder":"","saved_at":"","entries":[{"relative_path":null,)"
            R"("original_path":"o","file_name":"f","title":"t","artist":"a","album":"","genre":"",)"
            R"("duration_sec":0.0,"bpm":0.0,"camelot_key":""}]})");
}

TEST(PlaylistEntryResolutionJson, NestsTheTrackOrNullAndTheEntry) {
  SavedPlaylistEntry entry;
  entry.original_path = "/m/a.mp3";
  entry.file_name = "a.mp3";
  entry.title = "A";
  entry.artist = "X";
  const std::string entry_text =
      R"({"relative_path":null,"original_path":"/m/a.mp3","file_name":"a.mp3","title":"A","artist":"X",)"
      R"("album":"","genre":"","duration_sec":0.0,"bpm":0.0,"camelot_key":""})";

  std::string out;
  // Without a track the key stays and holds null, and the entry is still written in full, so a
  // reader can tell what was looked for.
  serialize_playlist_entry_resolution(PlaylistEntryResolution{false, "/m/a.mp3", std::nullopt, entry}, out);
  EXPECT_EQ(out, R"({"found":false,"attempted_path":"/m/a.mp3","track":null,"entry":)" + entry_text + "}");

  // Sets just two fields and takes the expected text from serialize_track_record itself. The point
  // here is the nesting; the exact form of a track is fixed by the track's own tests.
  TrackRecord track;
  track.id = 9;
  track.file_path = "/m/a.mp3";
  std::string track_text;
  serialize_track_record(track, track_text);
  // The serializer adds to the end of out, so the first answer has to go before the second is
  // written.
  out.clear();
  serialize_playlist_entry_resolution(PlaylistEntryResolution{true, "/m/a.mp3", track, entry}, out);
  EXPECT_EQ(out, R"({"found":true,"attempted_path":"/m/a.mp3","track":)" + track_text + R"(,"entry":)" +
                     entry_text + "}");
  // The expected text is joined from parts, so a match alone would not show that the whole is
  // well-formed JSON; parsing it does.
  EXPECT_TRUE(json::parse(out).ok());
}

}  // namespace
}  // namespace qv
