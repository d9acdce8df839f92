// The controller commands' rows while their components are missing: the list-like commands
// answer their empty values, the others their gate texts in their own order.
#include <gtest/gtest.h>

#include "app/command_table.h"
#include "command_fixture.h"

namespace qv::test {
namespace {

using ControllerGateTest = CommandFixture;

TEST_F(ControllerGateTest, EmptySlotsAnswerEmptyValuesOrTheGateText) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Case before_start[] = {
      {"list_hardware_controllers", "{}", "[]"},
      {"get_midi_mappings", "{}", "[]"},
      {"get_last_learned_midi", "{}", "null"},
      {"refresh_midi_ports", "{}", "0"},
      {"bind_last_learned_midi", R"({"script":"deck 1 cue","isContinuous":false})",
       "error: Track library is still initializing"},
      {"bind_last_learned_midi", R"({"script":"deck 1 cue"})",
       "error: invalid args `isContinuous` for command `bind_last_learned_midi`: command bind_last_learned_midi "
       "missing required key isContinuous"},
      {"run_quorscript", R"({"script":"deck 1 play"})", "error: Audio engine is still initializing"},
  };
  for (const Case& c : before_start) EXPECT_EQ(answer_text(command_table(), c.command, c.args), c.answer) << c.command;

  // With the library there, binding waits for the controllers; the refresh still needs both.
  state().track_library.set(stand_in_component<TrackLibrary>());
  EXPECT_EQ(answer_text(command_table(), "bind_last_learned_midi", R"({"script":"x","isContinuous":true})"),
            "error: Hardware controller engine is still initializing");
}

}  // namespace
}  // namespace qv::test
