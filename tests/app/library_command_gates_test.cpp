// The library commands' rows before start-up has opened the library: every argument is decoded
// (in table order) before the gate, and the gate answers its text. Test thread and the
// runtime's threads.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "command_fixture.h"
#include "temp_dir.h"

namespace qv::test {
namespace {

using LibraryGateTest = CommandFixture;

// A table of library commands is run against a program whose library slot is still empty. Each row
// pairs arguments that decode with, where the command takes any, arguments that do not, so the two
// answers together show that decoding comes before the gate. The second test calls two commands
// that work from a path alone and answer without the slot.
struct RowCase {
  const char* command;
  // These only have to decode. The gate answers before the values are used, so a slotIndex of -3
  // or an empty colorHex can stand here.
  const char* valid_args;
  const char* bad_args;      // nullptr for a command without arguments
  // The text without its "error: " prefix, which the test adds. It is null exactly where bad_args
  // is null.
  const char* argument_error;
};

// One ill-typed or missing argument per row, chosen to show the reader it goes through.
const RowCase kRows[] = {
    {"get_tracks_by_ids", R"({"trackIds":[5,999,5]})", R"({"trackIds":[1,1.5]})",
     "invalid args `trackIds` for command `get_tracks_by_ids`: invalid type: floating point `1.5`, expected i64"},
    {"list_crates", "{}", nullptr, nullptr},
    {"create_user_crate", R"({"name":"A","colorHex":"#4338CA","isSmart":false,"smartRulesJson":"{}"})",
     R"({"name":"A","colorHex":"#4338CA","isSmart":"no","smartRulesJson":"{}"})",
     "invalid args `isSmart` for command `create_user_crate`: invalid type: string \"no\", expected a boolean"},
    {"update_user_crate", R"({"crateId":1,"name":"A","colorHex":"#4338CA","smartRulesJson":"{}"})",
     R"({"name":"A","colorHex":"#4338CA","smartRulesJson":"{}"})",
     "invalid args `crateId` for command `update_user_crate`: command update_user_crate missing required key crateId"},
    {"delete_user_crate", R"({"crateId":1})", R"({"crateId":null})",
     "invalid args `crateId` for command `delete_user_crate`: invalid type: null, expected i64"},
    {"add_tracks_to_crate", R"({"crateId":1,"trackIds":[]})", R"({"crateId":1,"trackIds":7})",
     "invalid args `trackIds` for command `add_tracks_to_crate`: invalid type: integer `7`, expected a sequence"},
    {"remove_track_from_crate", R"({"crateId":1,"trackId":2})", R"({"crateId":1,"trackId":"2"})",
     "invalid args `trackId` for command `remove_track_from_crate`: invalid type: string \"2\", expected i64"},
    // Decoding stops at the first argument in table order, whatever else is wrong.
    {"update_track_metadata",
     R"({"trackId":5,"title":"T","artist":"A","album":"B","genre":"G","bpm":128,"camelotKey":"8A"})",
     R"({"title":"T","bpm":"fast"})",
     "invalid args `trackId` for command `update_track_metadata`: command update_track_metadata missing required "
     "key trackId"},
    {"save_hot_cue", R"({"trackId":5,"slotIndex":0,"startFrame":0,"label":"","colorHex":"#00E5FF"})",
     R"({"trackId":5,"slotIndex":0,"startFrame":-1,"label":"","colorHex":"#00E5FF"})",
     "invalid args `startFrame` for command `save_hot_cue`: invalid value: integer `-1`, expected u64"},
    {"save_hot_cue", R"({"trackId":5,"slotIndex":-3,"startFrame":9223372036854775807,"label":"","colorHex":""})",
     R"({"trackId":5,"slotIndex":0,"startFrame":9223372036854775808,"label":"","colorHex":""})",
     "invalid args `startFrame` for command `save_hot_cue`: invalid value: integer `9223372036854775808`, "
     "expected u64 no larger than 9223372036854775807"},
    {"save_hot_cue", R"({"trackId":5,"slotIndex":2147483647,"startFrame":0,"label":"","colorHex":""})",
     R"({"trackId":5,"slotIndex":2147483648,"startFrame":0,"label":"","colorHex":""})",
     "invalid args `slotIndex` for command `save_hot_cue`: invalid value: integer `2147483648`, expected i32"},
    {"save_session_checkpoint", R"({"payloadJson":"{}","wasCleanExit":false})",
     R"({"payloadJson":{},"wasCleanExit":false})",
     "invalid args `payloadJson` for command `save_session_checkpoint`: invalid type: map, expected a string"},
    {"get_session_checkpoint", "{}", nullptr, nullptr},
    {"dismiss_session_checkpoint", "{}", nullptr, nullptr},
};

TEST_F(LibraryGateTest, ArgumentsAreRefusedBeforeTheGateThenTheGateAnswers) {
  // A command may have several rows: save_hot_cue has three, for a negative startFrame, one past
  // the i64 maximum and a slotIndex past the i32 maximum. The valid arguments of the last two sit
  // exactly on those limits.
  for (const RowCase& row : kRows) {
    // EXPECT rather than ASSERT, so one failing row is named in the output and the rest still run.
    EXPECT_EQ(answer_text(command_table(), row.command, row.valid_args),
              "error: Track library is still initializing")
        << row.command << ' ' << row.valid_args;
    // This guard also keeps a null argument_error from being appended to a std::string, which is
    // undefined behaviour.
    if (row.bad_args) {
      // The slot is just as empty as in the call above, so getting the argument's own error
      // instead of the gate's text proves that decoding ran first.
      EXPECT_EQ(answer_text(command_table(), row.command, row.bad_args), std::string("error: ") + row.argument_error)
          << row.command;
    }
  }
}

// The two side-file commands need no component: they work while the library slot is empty.
TEST_F(LibraryGateTest, SideFileCommandsNeedNoLibrary) {
  TempDir dir;
  // The folder is fresh and nothing creates this file, so the path is well formed but opens
  // nothing.
  const std::string missing = (dir.path() / "missing.qvwf").string();
  // An empty path is no error for the lyrics: the answer is an empty JSON string.
  EXPECT_EQ(answer_text(command_table(), "get_track_lyrics_lrc", R"({"path":""})"), R"("")");
  EXPECT_EQ(answer_text(command_table(), "get_waveform_qvwf", R"({"path":")" + missing + R"("})"),
            "error: No such file or directory");
  // Argument errors apply here too: a key that is absent is reported as missing.
  EXPECT_EQ(answer_text(command_table(), "get_waveform_qvwf", "{}"),
            "error: invalid args `path` for command `get_waveform_qvwf`: command get_waveform_qvwf missing "
            "required key path");
  // A null is not treated like an absent key: it is refused for its type, with a different text.
  EXPECT_EQ(answer_text(command_table(), "get_track_lyrics_lrc", R"({"path":null})"),
            "error: invalid args `path` for command `get_track_lyrics_lrc`: invalid type: null, expected a string");
}

}  // namespace
}  // namespace qv::test
