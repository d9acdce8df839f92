// Tests of the command matcher and of rows built with the row functions: exact names, argument
// errors before gates, gate order and fixed answers, one answer per invocation. Test thread and
// the runtime's threads.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/command_table.h"
#include "command_fixture.h"

namespace qv {
namespace {

using test::CommandFixture;

// Work that only shows it was reached: a row using it answers `null` once its arguments have
// decoded and its gates have passed.
CommandAnswer answer_null(const CommandContext&) { return CommandAnswer::null(); }
// The types in V have to match the row's decoded arguments in order, for example `<uint64_t,
// DeckParam, float>` for a deck, a parameter name and a value.
template <class... V>
CommandAnswer answer_null_with(const CommandContext&, V...) {
  return CommandAnswer::null();
}

// Rows shaped like commands that later areas register, built with the same row functions.
const CommandTable& stand_in_table() {
  // Built on the first call and shared by the tests after that. The rows hold no application
  // state; each call brings its own through the context.
  static const CommandTable table({
      sync_row("deck_seek", args(arg::U64{"deck"}, arg::U64{"targetFrame"}), needs(gate::engine()),
               answer_null_with<uint64_t, uint64_t>),
      sync_row("trigger_sync_snap", args(arg::U64{"deck"}), needs(gate::deck_index(), gate::engine()),
               answer_null_with<uint64_t>),
      sync_row("set_deck_param", args(arg::U64{"deck"}, arg::DeckParamName{"param"}, arg::F32{"value"}),
               needs(gate::engine_or(CommandAnswer::null())), answer_null_with<uint64_t, DeckParam, float>),
      sync_row("toggle_recording", args(), needs(gate::engine(), gate::library()), answer_null),
      sync_row("get_telemetry_bytes", args(), needs(gate::engine_or(CommandAnswer::bytes(std::string(392, '\0')))),
               answer_null),
      sync_row("list_hardware_controllers", args(), needs(gate::controllers_or(CommandAnswer::json("[]"))),
               answer_null),
      sync_row("refresh_midi_ports", args(),
               needs(gate::controllers_or(CommandAnswer::json("0")), gate::engine_or(CommandAnswer::json("0"))),
               answer_null),
      sync_row("get_stem_capabilities", args(), needs(gate::stems_manager()), answer_null),
      sync_row("bind_last_learned_midi", args(arg::Str{"script"}, arg::Bool{"isContinuous"}),
               needs(gate::library(), gate::controllers()), answer_null_with<std::string, bool>),
      async_row("import_audio_files", args(arg::StrList{"paths"}), needs(gate::library(), gate::engine()),
                [](CommandContext, std::vector<std::string>) -> boost::asio::awaitable<CommandAnswer> {
                  co_return CommandAnswer::null();
                }),
      async_row("load_track_to_deck", args(arg::U64{"deck"}, arg::I64{"trackId"}),
                needs(gate::deck_index(), gate::engine(), gate::library(), gate::stems_manager()),
                [](CommandContext, uint64_t, int64_t) -> boost::asio::awaitable<CommandAnswer> {
                  co_return CommandAnswer::null();
                }),
      async_row("pick_folder_dialog", args(arg::OptStr{"defaultPath"}, arg::OptStr{"title"}), needs_no_state(),
                [](CommandContext ctx, std::optional<std::string> path,
                   std::optional<std::string> title) -> boost::asio::awaitable<CommandAnswer> {
                  // A row declared with needs_no_state() gets a context whose state pointer is
                  // null, even though the fixture manages an AppState, so work in such a row must
                  // not touch it.
                  EXPECT_EQ(ctx.state, nullptr);
                  // The answer shows which optionals arrived: a path alone gives `"path"`, neither
                  // gives `null`, and a title adds `+title` at the end.
                  co_return CommandAnswer::json(std::string(path ? "\"path\"" : "null") + (title ? "+title" : ""));
                }),
  });
  return table;
}

// Near misses in case, surrounding spaces, length and a trailing newline, as well as the empty
// name and a very long one, must all be left unhandled. `call` returns an empty list when the
// matcher does not take the name.
TEST_F(CommandFixture, NamesMatchExactlyOrNotAtAll) {
  for (const char* name : {"Deck_seek", "deck_seek ", " deck_seek", "deck_seeK", "deck_see", "deck_seek\n",
                           "", "get_init_progresss", "GET_INIT_PROGRESS",
                           "a_name_much_longer_than_any_command_in_the_table_at_all_0123456789"}) {
    EXPECT_TRUE(call(stand_in_table(), name, "{}").empty()) << '"' << name << '"';
  }
  // The exact name on the same table does get an answer, so the empty results above come from the
  // names and not from a table that answers nothing.
  EXPECT_EQ(answer_text(stand_in_table(), "deck_seek", R"({"deck":0,"targetFrame":0})"),
            "error: Audio engine is still initializing");
}

TEST_F(CommandFixture, TheShellAnswersUnknownNamesNotFound) {
  for (const std::string name : {"Deck_seek", "deck_seek ", "get_init_progress "}) {
    std::vector<CommandAnswer> got;
    // The matcher leaves an unknown name unanswered, and deliver_invocation turns that into an
    // error answer. The reply writes to a local vector without a lock and the count is read
    // straight afterwards, so the answer has to arrive before this call returns.
    deliver_invocation(app_, std::make_unique<Invocation>(Invocation{
                                 name, json::Value::object({}), Reply([&](CommandAnswer a) { got.push_back(a); })}));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].body, "Command " + name + " not found");
    EXPECT_TRUE(got[0].is_error());
  }
}

TEST_F(CommandFixture, GetInitProgressAnswersTheStartingRecordWithoutAnEvent) {
  EXPECT_EQ(answer_text(command_table(), "get_init_progress", "{}"),
            R"({"percent":5,"stage":"Starting Quorvane Rezore","detail":"Preparing workspace...","ready":false,"error":null})");
  // Extra members are ignored.
  EXPECT_EQ(answer_text(command_table(), "get_init_progress", R"({"x":1})").substr(0, 12), R"({"percent":5)");
  // The fixture records each event the application emits, so an empty list shows that the record
  // came back only as the command's answer.
  EXPECT_TRUE(events_.empty());
}

TEST_F(CommandFixture, ArgumentErrorsAreAnsweredInOrderBeforeAnyGate) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"deck_seek", "{}",
       "error: invalid args `deck` for command `deck_seek`: command deck_seek missing required key deck"},
      {"deck_seek", R"({"deck":0})",
       "error: invalid args `targetFrame` for command `deck_seek`: command deck_seek missing required key targetFrame"},
      {"deck_seek", R"({"deck":1.5,"targetFrame":"x"})",
       "error: invalid args `deck` for command `deck_seek`: invalid type: floating point `1.5`, expected u64"},
      {"deck_seek", R"({"deck":0,"targetFrame":-1})",
       "error: invalid args `targetFrame` for command `deck_seek`: invalid value: integer `-1`, expected u64"},
      {"deck_seek", R"({"deck":null,"targetFrame":0})",
       "error: invalid args `deck` for command `deck_seek`: invalid type: null, expected u64"},
      {"trigger_sync_snap", R"({"deck":"0"})",
       "error: invalid args `deck` for command `trigger_sync_snap`: invalid type: string \"0\", expected u64"},
      {"set_deck_param", R"({"deck":7,"param":"Tempo","value":1})",
       "error: invalid args `param` for command `set_deck_param`: unknown variant `Tempo`, expected one of `Play`, "},
      {"set_deck_param", R"({"deck":0,"param":"Play","value":1e39})",
       "error: invalid args `value` for command `set_deck_param`: invalid value: floating point `1e39`, expected f32"},
      {"bind_last_learned_midi", R"({"script":"x","isContinuous":1})",
       "error: invalid args `isContinuous` for command `bind_last_learned_midi`: invalid type: integer `1`, expected a "
       "boolean"},
      {"import_audio_files", R"({"paths":["a",2]})",
       "error: invalid args `paths` for command `import_audio_files`: invalid type: integer `2`, expected a string"},
      {"load_track_to_deck", R"({"deck":9})",
       "error: invalid args `trackId` for command `load_track_to_deck`: command load_track_to_deck missing required "
       "key trackId"},
  };
  for (const Case& c : cases) {
    const std::string got = answer_text(stand_in_table(), c.command, c.args);
    // Only the start of the answer is compared, so the unknown variant row can stop after `Play`
    // without listing every parameter name.
    EXPECT_EQ(got.substr(0, std::string(c.answer).size()), c.answer) << c.command << ' ' << c.args;
  }
}

// With all slots empty, the first gate in a row that fails decides the answer. For
// `trigger_sync_snap`, deck 4 stops at the index gate while deck 0 passes it and stops at the
// engine. Deck 3 passes in `load_track_to_deck`, so the accepted indexes end there.
// `import_audio_files` asks for the library before the engine and therefore names the library.
TEST_F(CommandFixture, GatesAnswerInEachRowsOrder) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"trigger_sync_snap", R"({"deck":4})", "error: Invalid deck index"},
      {"trigger_sync_snap", R"({"deck":0})", "error: Audio engine is still initializing"},
      {"load_track_to_deck", R"({"deck":4,"trackId":1})", "error: Invalid deck index"},
      {"load_track_to_deck", R"({"deck":3,"trackId":1})", "error: Audio engine is still initializing"},
      {"toggle_recording", "{}", "error: Audio engine is still initializing"},
      {"import_audio_files", R"({"paths":[]})", "error: Track library is still initializing"},
      {"bind_last_learned_midi", R"({"script":"x","isContinuous":true})", "error: Track library is still initializing"},
      {"get_stem_capabilities", "{}", "error: Stems 2.0 manager is still initializing"},
      // Slots tested without failing answer their fixed value.
      {"set_deck_param", R"({"deck":7,"param":"Play","value":1})", "null"},
      {"set_deck_param", R"({"deck":0,"param":{"Play":null},"value":0.5,"extra":true})", "null"},
      {"list_hardware_controllers", "{}", "[]"},
      {"refresh_midi_ports", "{}", "0"},
      {"pick_folder_dialog", "{}", "null"},
      {"pick_folder_dialog", R"({"defaultPath":"/x","title":null})", "\"path\""},
  };
  for (const Case& c : cases) {
    // `set_deck_param` accepts deck 7 because its row has no index gate. Its parameter may be
    // given as a plain name or as an object such as `{"Play":null}`, and the extra member is
    // ignored.
    EXPECT_EQ(answer_text(stand_in_table(), c.command, c.args), c.answer) << c.command << ' ' << c.args;
  }
  // This answer is bytes, not text, so the test takes the raw list to check the kind as well. The
  // row's own work would answer `null`, so 392 zero bytes can only come from the engine gate.
  const std::vector<CommandAnswer> telemetry = call(stand_in_table(), "get_telemetry_bytes", "{}");
  ASSERT_EQ(telemetry.size(), 1u);
  EXPECT_EQ(telemetry[0].kind, CommandAnswer::Kind::Bytes);
  EXPECT_EQ(telemetry[0].body, std::string(392, '\0'));
}

TEST_F(CommandFixture, FilledSlotsPassTheirGatesAndReachTheWork) {
  state().audio_rezore.set(test::stand_in_component<AudioRezore>());
  EXPECT_EQ(answer_text(stand_in_table(), "toggle_recording", "{}"), "error: Track library is still initializing");
  // The engine is this row's only gate, so `null` now comes from the work itself.
  EXPECT_EQ(answer_text(stand_in_table(), "deck_seek", R"({"deck":2,"targetFrame":48000})"), "null");
  // The `0` is the controllers gate's fixed answer; had the work been reached, it would be `null`.
  EXPECT_EQ(answer_text(stand_in_table(), "refresh_midi_ports", "{}"), "0");  // controllers still missing
  // With engine and library present, `load_track_to_deck` passes its first three gates and stops
  // at the fourth, the stems manager, whose slot is still empty.
  state().track_library.set(test::stand_in_component<TrackLibrary>());
  EXPECT_EQ(answer_text(stand_in_table(), "load_track_to_deck", R"({"deck":0,"trackId":1})"),
            "error: Stems 2.0 manager is still initializing");
  EXPECT_EQ(answer_text(stand_in_table(), "toggle_recording", "{}"), "null");
}

TEST_F(CommandFixture, EveryInvocationIsAnsweredOnceEvenWhenTheWorkThrows) {
  // A table of its own, as these rows need work that throws or reports its threads. answer_text
  // returns a text such as `<2 answers>` unless exactly one answer came, so each comparison below
  // checks the count along with the content.
  const CommandTable table({
      sync_row("sync_throws", args(), needs(),
               [](const CommandContext&) -> CommandAnswer { throw std::runtime_error("sync work failed"); }),
      async_row("async_throws", args(), needs(),
                [](CommandContext ctx) -> boost::asio::awaitable<CommandAnswer> {
                  // The exception is thrown on a blocking thread and has to come back through the
                  // co_await into the coroutine, then out of it, to become the error answer. The
                  // co_return after it is not reached.
                  co_await ctx.blocking([]() -> int { throw std::runtime_error("blocking work failed"); });
                  co_return CommandAnswer::null();
                }),
      async_row("async_threads", args(), needs(), [](CommandContext ctx) -> boost::asio::awaitable<CommandAnswer> {
        // The name is taken before the co_await, so it belongs to the thread that started the
        // coroutine, while the lambda below runs on a blocking thread.
        const std::string task_thread = current_thread_name();
        const std::string blocking_thread = co_await ctx.blocking([] { return current_thread_name(); });
        co_return CommandAnswer::json("\"" + task_thread + "|" + blocking_thread + "\"");
      }),
  });
  EXPECT_EQ(answer_text(table, "sync_throws", "{}"), "error: sync work failed");
  EXPECT_EQ(answer_text(table, "async_throws", "{}"), "error: blocking work failed");
  const std::string threads = answer_text(table, "async_threads", "{}");
  // The runtime thread's name is checked only by its start, since what follows `quorvane-rt-` is
  // left open. The blocking thread's name is matched up to the closing quote, so it has to be
  // complete.
  EXPECT_EQ(threads.rfind("\"quorvane-rt-", 0), 0u) << threads;
  EXPECT_NE(threads.find("|quorvane-block\""), std::string::npos) << threads;
}

// Members no command reads are let go where the message was parsed, whatever their size: only
// the command's own keys travel on to where it runs.
TEST(KeepReadArguments, OnlyTheCommandsOwnKeysStay) {
  struct Case {
    const char* command;
    const char* args;
    const char* kept;
  };
  const Case cases[] = {
      {"set_deck_param", R"({"deck":0,"pad":[1,2,3],"param":"Play","value":1,"x":{"y":2}})",
       R"({"deck":0,"param":"Play","value":1})"},
      {"set_deck_param", R"({"deck":0,"param":"Play","value":1})", R"({"deck":0,"param":"Play","value":1})"},
      {"get_init_progress", R"({"pad":"xxxx"})", "{}"},
      {"no_such_command", R"({"deck":0})", "{}"},
      {"run_quorscript", R"({"script":"play","extra":null})", R"({"script":"play"})"},
      {"set_deck_param", "[1,2]", "[1,2]"},  // not an object: decoding answers it
  };
  for (const Case& c : cases) {
    // The reply is left empty because nothing is dispatched; the call below only trims `args` in
    // place.
    Invocation invocation{c.command, *json::parse(c.args), Reply()};
    keep_read_arguments(invocation);
    // Comparing the serialized text also holds the kept members to the order they arrived in.
    EXPECT_EQ(json::to_string(invocation.args), c.kept) << c.command << " " << c.args;
  }
}

}  // namespace
}  // namespace qv
