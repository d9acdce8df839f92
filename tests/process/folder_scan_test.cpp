// Folder scans of the running program that must not run away: a music folder holding links to
// the root folder and into /proc, and a long scan when the program is told to end. Test thread.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "audio_files.h"
#include "program_fixture.h"

namespace qv {
namespace {

// The one link to / would walk the whole disk (gigabytes of paths, for minutes); the links into
// /proc would import "tracks" under paths that stop existing with their process.
TEST_F(HeadlessProgram, AScanPastLinksToTheRootAndIntoProcImportsTheMusicAndEnds) {
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  test::write_tone_wav(music / "tone.wav", 1.0);
  fs::create_directory_symlink("/", music / "everything");
  fs::create_directory_symlink("/proc", music / "proc");
  fs::create_directory_symlink("/proc/self/cwd", music / "cwd");

  test::Child program;
  auto client = start_ready(program, "program");
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"scan_music_folder","args":{"folderPath":")" + music.string() + R"("}})");
  // The scan either ends or never does: the wait's ceiling is generous.
  EXPECT_EQ(answer(*client, 1, 300s), R"({"id":1,"ok":{"imported":1,"already_in_library":0,"unreadable":[]}})");

  client->send_text(R"({"id":2,"cmd":"search_tracks","args":{"filter":{"query":"","stems_only":false,"harmonic_only":false,"limit":500}}})");
  Result<json::Value> found = json::parse(answer(*client, 2));
  ASSERT_TRUE(found && found->find("ok"));
  for (const json::Value& track : found->find("ok")->items()) {
    const std::string path = track.find("file_path")->as_string();
    EXPECT_FALSE(path.starts_with(music.string()) && path != (music / "tone.wav").string()) << path;
  }
}

// A scan analyses every new file before it answers. Told to end, the program stops the scan at
// its next file: the scan is answered, and the program ends on its own.
TEST_F(HeadlessProgram, AScanRunningWhenTheProgramIsToldToEndIsAnsweredBeforeItEnds) {
  constexpr int kFiles = 200;
  const fs::path music = dir_.path() / "music";
  fs::create_directories(music);
  test::write_tone_wav(music / "000.wav", 10.0);
  for (int i = 1; i < kFiles; ++i) fs::copy_file(music / "000.wav", music / (std::to_string(1000 + i) + ".wav"));

  test::Child program;
  auto client = start_ready(program, "program");
  auto watcher = page();
  ASSERT_TRUE(client && watcher);
  client->send_text(R"({"id":1,"cmd":"scan_music_folder","args":{"folderPath":")" + music.string() + R"("}})");
  int analysed = 0;
  int id = 100;
  ASSERT_TRUE(test::wait_for([&] { return (analysed = analysed_under(*watcher, ++id, music)) > 0; }, 120s));
  ::kill(program.pid, SIGTERM);

  std::string answered;
  while (auto message = client->read(120s)) {
    if (message->data.starts_with(R"({"id":1,)")) {
      answered = message->data;
      break;
    }
  }
  EXPECT_EQ(answered, R"({"id":1,"err":"Import cancelled"})");
  ASSERT_TRUE(program.reap(120s)) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*program.status)) << stderr_of("program");
  EXPECT_EQ(WEXITSTATUS(*program.status), 0);
  EXPECT_LT(analysed, kFiles) << "the scan was over before the signal";
}

}  // namespace
}  // namespace qv
