// The quorvane executable with its data folder on a disk of the test's own (skipped where none
// can be mounted): an exit on a disk too full to fold the library's log into its file says so,
// and a start on a full disk says the disk is full. Test thread only.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"
#include "program_fixture.h"
#include "small_disk.h"

namespace qv {
namespace {

// An exit by signal on a disk that has no room left after recent edits: either the log went
// into the file (status 0, no -wal left, the file alone whole), or the exit says which files
// belong together and ends with status 1. Either way the next start with room has everything.
TEST_F(HeadlessProgram, AnExitThatCannotFoldTheLogIntoTheFileSaysWhichFilesToKeepTogether) {
  test::SmallDisk disk(256u << 20);
  if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
  extra_env_ = {"LOCALAPPDATA=" + disk.path().string()};
  const fs::path data = disk.path() / "Quorvane";
  const fs::path library = data / "quorvane_library.sqlite";

  test::Child first;
  auto client = start_ready(first, "first");
  ASSERT_TRUE(client);
  // Recent edits that need new pages in the file: 2 MB of checkpoint, still in the log.
  const std::string pad(2'000'000, 'p');
  client->send_text(R"({"id":1,"cmd":"save_session_checkpoint","args":{"payloadJson":"{\"decks\":[],\"pad\":\")" + pad +
                    R"(\"}","wasCleanExit":false}})");
  ASSERT_EQ(answer(*client, 1), R"({"id":1,"ok":null})");
  ASSERT_TRUE(fs::exists(data / "quorvane_library.sqlite-wal"));
  disk.fill();
  ::kill(first.pid, SIGINT);
  ASSERT_TRUE(first.reap(120s)) << "the program did not end";
  client.reset();
  ASSERT_TRUE(WIFEXITED(*first.status)) << stderr_of("first");
  const std::string said = stderr_of("first");
  if (WEXITSTATUS(*first.status) == 0) {
    EXPECT_FALSE(fs::exists(data / "quorvane_library.sqlite-wal")) << said;
  } else {
    EXPECT_EQ(WEXITSTATUS(*first.status), 1) << said;
    EXPECT_TRUE(fs::exists(data / "quorvane_library.sqlite-wal"));
    EXPECT_NE(said.find("keep " + library.string() + " together with quorvane_library.sqlite-wal and "
                        "quorvane_library.sqlite-shm beside it"),
              std::string::npos)
        << said;
  }

  disk.free_up();
  test::Child second;
  client = start_ready(second, "second");
  ASSERT_TRUE(client);
  client->send_text(R"({"id":2,"cmd":"get_session_checkpoint","args":{}})");
  EXPECT_NE(answer(*client, 2).find(pad), std::string::npos) << "the edits did not outlive the exit";
}

// A start on a full disk says that the disk is full, and which folder needs room, in the start
// error every page shows and on standard error: on a disk full before the first start, and on
// one that filled up after a run made the library.
TEST_F(HeadlessProgram, AStartOnAFullDiskSaysTheDiskIsFullAndNamesTheFolder) {
  for (const bool earlier_run : {false, true}) {
    const std::string name = earlier_run ? "after-a-run" : "first-start";
    test::SmallDisk disk(64u << 20);
    if (!disk.ready()) GTEST_SKIP() << "no small file system can be mounted here";
    extra_env_ = {"LOCALAPPDATA=" + disk.path().string()};
    const fs::path data = disk.path() / "Quorvane";
    if (earlier_run) {
      test::Child before;
      ASSERT_TRUE(start_ready(before, name + "-before"));
      ::kill(before.pid, SIGINT);
      ASSERT_TRUE(before.reap(120s));
      ASSERT_TRUE(fs::exists(data / "quorvane_library.sqlite"));
    }
    disk.fill();

    test::Child child;
    ASSERT_TRUE(start(child, name)) << name << ": " << stderr_of(name);
    auto client = page();
    ASSERT_TRUE(client) << name;
    std::string progress;
    for (int id = 1; id < 2400 && progress.find("\"error\":\"") == std::string::npos; ++id) {
      if (id > 1) std::this_thread::sleep_for(50ms);
      client->send_text("{\"id\":" + std::to_string(id) + ",\"cmd\":\"get_init_progress\",\"args\":{}}");
      progress = answer(*client, id);
      ASSERT_EQ(progress.find("\"ready\":true"), std::string::npos) << name << " started on a full disk";
    }
    const std::string said = "The disk is full: " + data.string() + " has no room left (";
    EXPECT_NE(progress.find(said), std::string::npos) << name << ": " << progress;
    EXPECT_NE(stderr_of(name).find("[Quorvane] The start failed: " + said), std::string::npos) << name << ": " << stderr_of(name);
    client.reset();
    ::kill(child.pid, SIGKILL);
    child.reap(120s);
  }
}

}  // namespace
}  // namespace qv
