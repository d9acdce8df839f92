// Deck loads through the real command table: a real engine (its render records the commands it
// takes), a real library in a temporary data folder, and short WAV files to decode. Test
// thread, plus the runtime's and the engine's threads.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "app/background_analysis.h"
#include "audio_files.h"
#include "engine_command_fixture.h"
#include "library/track_library.h"
#include "library_db.h"
#include "stems/stems_manager.h"
#include "temp_dir.h"

namespace qv::test {

// Threads of this process whose OS name starts with `prefix`.
inline int threads_named(const std::string& prefix) {
  int count = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line.starts_with(prefix)) ++count;
  }
  return count;
}

class LoadFixture : public EngineCommandFixture {
 protected:
  // A stem thread still running would send its stems into the next test's recorded commands,
  // and an analysis that a load put in the queue would hand its grid to this test's engine.
  void TearDown() override {
    EXPECT_TRUE(wait_for([] { return threads_named("qv-stem-deck-") == 0; }, std::chrono::seconds(30)));
    EXPECT_TRUE(wait_for([] { return background_analysis_idle(); }, std::chrono::seconds(60)));
    EngineCommandFixture::TearDown();
  }

  void SetUp() override {
    EngineCommandFixture::SetUp();
    library = open_test_library(dir.path());
    ASSERT_TRUE(library);
  }

  // Engine, library and stems manager in their slots, as after start-up.
  void fill_slots() {
    start_engine();
    ASSERT_TRUE(state().track_library.set(library));
    fill_stems_slot();
  }
  void fill_stems_slot() {
    stems = stems_manager_init(dir.path());
    ASSERT_TRUE(state().stems_manager.set(stems));
  }

  std::string load(uint64_t deck, int64_t track_id) {
    return answer_text(command_table(), "load_track_to_deck",
                       R"({"deck":)" + std::to_string(deck) + R"(,"trackId":)" + std::to_string(track_id) + "}");
  }

  void sql(const std::string& text) { exec_sql(*library, text); }

  std::string scalar(const std::string& text) { return sql_scalar(*library, text); }

  // A stereo 16-bit WAV of a sine at 44.1 kHz and half of full scale.
  std::filesystem::path write_tone(const std::string& name, double seconds, double hz = 440.0) {
    const std::filesystem::path path = dir.path() / name;
    write_tone_wav(path, seconds, 44100, hz, 0.5);
    return path;
  }

  // A track row for `file`; `extra` names further columns with their SQL values.
  void add_track(int64_t id, const std::filesystem::path& file, const std::string& hash,
                 const std::string& extra_columns = "", const std::string& extra_values = "") {
    sql("INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, title, artist, date_added_unix" +
        extra_columns + ") VALUES (" + std::to_string(id) + ", '" + file.string() + "', '" + hash +
        "', 1000, 'Title', 'Artist', 1700000000" + extra_values + ")");
  }

  std::vector<RezoreCommand> taken_of_kind(RezoreCommandKind kind) {
    std::vector<RezoreCommand> out;
    for (const RezoreCommand& c : taken_commands().copy()) {
      if (c.command_kind() == kind) out.push_back(c);
    }
    return out;
  }

  TempDir dir;
  std::shared_ptr<TrackLibrary> library;
  std::shared_ptr<StemsManager> stems;
};

}  // namespace qv::test
