// Which page drives autoplay: the holder's signs of life, a silent holder's drive taken by
// another page, a hand-over the browser backs, a release, and the command's answers.
#include <gtest/gtest.h>

#include "app/autoplay_drive.h"
#include "app/command_table.h"
#include "command_fixture.h"

namespace qv {
namespace {

using Ask = AutoplayDrive::Ask;

TEST(AutoplayDrive, OnePageDrivesAndASilentHolderLosesTheDrive) {
  int64_t now = 0;
  AutoplayDrive drive([&] { return now; });
  struct Step {
    int64_t at_ms;
    const char* page;
    Ask ask;
    bool driving;
  };
  const Step steps[] = {
      {0, "b", Ask::Takeover, false},     // nobody drives: there is no silent holder to take from
      {0, "a", Ask::Handed, true},        // a start: a's browser gave it the lock
      {500, "b", Ask::Beat, false},       // a's drive is fresh
      {2400, "a", Ask::Beat, true},       //
      {5300, "b", Ask::Takeover, false},  // a silent for 2.9 s: not yet
      {5400, "b", Ask::Takeover, true},   // 3 s: b takes over
      {5500, "a", Ask::Beat, false},      // a comes back and follows
      {5600, "a", Ask::Takeover, false},  // nor takes it back from a live holder
      {6000, "b", Ask::Beat, true},       //
      {6100, "a", Ask::Handed, true},     // a's browser handed it the lock: b's page went
      {6200, "b", Ask::Release, false},   // b no longer holds it: its release changes nothing
      {6300, "a", Ask::Beat, true},       //
      {6400, "a", Ask::Release, false},   //
      {6500, "b", Ask::Beat, true},       // released: free at once
      {6600, "", Ask::Handed, false},     // no page, no drive
  };
  for (const Step& s : steps) {
    now = s.at_ms;
    EXPECT_EQ(drive.ask(s.page, s.ask), s.driving) << s.at_ms << " " << s.page;
  }
  EXPECT_EQ(drive.holder(), "b");
}

class AutoplayDriveCommand : public test::CommandFixture {};

TEST_F(AutoplayDriveCommand, AnswersWhetherThePageDrivesAndRefusesBadArguments) {
  const CommandTable& t = command_table();
  EXPECT_EQ(answer_text(t, "autoplay_drive", R"({"page":"p1","ask":"beat"})"), R"({"driving":true})");
  EXPECT_EQ(answer_text(t, "autoplay_drive", R"({"page":"p2","ask":"beat"})"), R"({"driving":false})");
  EXPECT_EQ(answer_text(t, "autoplay_drive", R"({"page":"p1","ask":"release"})"), R"({"driving":false})");
  EXPECT_EQ(answer_text(t, "autoplay_drive", R"({"page":"p2","ask":"beat"})"), R"({"driving":true})");
  EXPECT_NE(answer_text(t, "autoplay_drive", R"({"page":"p1","ask":"take"})").find("error: invalid args `ask`"),
            std::string::npos);
  EXPECT_NE(answer_text(t, "autoplay_drive", R"({"page":"","ask":"beat"})").find("error: invalid args `page`"),
            std::string::npos);
}

}  // namespace
}  // namespace qv
