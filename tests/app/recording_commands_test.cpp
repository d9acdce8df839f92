// The mix recording command against a running engine (headless clock) and a real library in a
// temporary data folder: file names from an injected clock, the CUE text, the finished WAV's
// header, names never reused, and the answers that send no engine command.
#include "app/commands/recording_commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <fstream>
#include <iterator>

#include "audio/recording/wav_recorder.h"
#include "engine_command_fixture.h"
#include "library/track_library.h"
#include "library_db.h"
#include "temp_dir.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::taken_commands;

constexpr int64_t kStamp = 1765670400;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

uint32_t u32_at(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
uint16_t u16_at(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

class RecordingTest : public test::EngineCommandFixture {
 protected:
  void SetUp() override {
    EngineCommandFixture::SetUp();
    library = test::open_test_library(dir.path());
    ASSERT_TRUE(library);
  }
  void TearDown() override {
    WavRecorder::wait_all_finished();
    EngineCommandFixture::TearDown();
  }

  void fill_slots() {
    start_engine();
    ASSERT_TRUE(state().track_library.set(library));
  }
  std::filesystem::path recordings() const { return library->data_dir() / "recordings"; }

  // The command with the clock reading `stamp`, as the table would run it with both gates passed.
  std::string toggle_at(int64_t stamp) {
    const CommandContext ctx{app_, app_.state(), engine_, library, {}, {}};
    const CommandAnswer a = cmd::toggle_recording_at(ctx, stamp);
    return a.is_error() ? "error: " + a.body : a.body;
  }
  // Until the render has taken the last start or stop.
  bool recording_is(bool on) {
    return test::wait_for([&] { return (params().global(GlobalParam::RecordingActive) >= 0.5f) == on; }, 30s);
  }
  size_t commands_of_kind(RezoreCommandKind kind) {
    size_t n = 0;
    for (const RezoreCommand& c : taken_commands().copy()) n += c.command_kind() == kind;
    return n;
  }

  test::TempDir dir;
  std::shared_ptr<TrackLibrary> library;
};

TEST_F(RecordingTest, StartNamesFilesByTheClockAndStopLeavesACompleteWav) {
  fill_slots();
  const std::filesystem::path wav = recordings() / ("Quorvane_Mix_" + std::to_string(kStamp) + ".wav");
  ASSERT_EQ(toggle_at(kStamp), quoted("Recording started: " + wav.string()));
  EXPECT_EQ(state().recording_path(), wav);
  EXPECT_EQ(read_file(recordings() / ("Quorvane_Mix_" + std::to_string(kStamp) + ".cue")),
            "TITLE \"Quorvane Live Mix " + std::to_string(kStamp) + "\"\nFILE \"Quorvane_Mix_" +
                std::to_string(kStamp) + ".wav\" WAVE\n");
  ASSERT_TRUE(recording_is(true));
  // Some rendered frames reach the file before the stop.
  const uint64_t calls = taken_commands().render_calls;
  ASSERT_TRUE(test::wait_for([&] { return taken_commands().render_calls >= calls + 5; }, 30s));

  EXPECT_EQ(toggle_at(kStamp + 3), quoted("Saved mix recording: " + wav.string()));
  EXPECT_EQ(state().recording_path(), std::nullopt);
  ASSERT_TRUE(recording_is(false));
  WavRecorder::wait_all_finished();

  const std::string b = read_file(wav);
  ASSERT_GT(b.size(), 44u);
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16_at(b, 20), 1) << "integer PCM";
  EXPECT_EQ(u16_at(b, 22), 2) << "channels";
  EXPECT_EQ(u32_at(b, 24), audio_rezore_current_config(*engine_).sample_rate);
  EXPECT_EQ(u16_at(b, 34), 24) << "bits";
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  EXPECT_GT(u32_at(b, 40), 0u);
  EXPECT_EQ(u32_at(b, 40) % 6, 0u);
}

TEST_F(RecordingTest, ARestartWithinTheSameSecondKeepsBothRecordings) {
  fill_slots();
  const std::string stem = "Quorvane_Mix_" + std::to_string(kStamp);
  ASSERT_EQ(toggle_at(kStamp), quoted("Recording started: " + (recordings() / (stem + ".wav")).string()));
  ASSERT_TRUE(recording_is(true));
  ASSERT_EQ(toggle_at(kStamp), quoted("Saved mix recording: " + (recordings() / (stem + ".wav")).string()));
  ASSERT_TRUE(recording_is(false));
  ASSERT_EQ(toggle_at(kStamp), quoted("Recording started: " + (recordings() / (stem + "_1.wav")).string()));
  ASSERT_TRUE(recording_is(true));
  EXPECT_EQ(toggle_at(kStamp).rfind("\"Saved mix recording: ", 0), 0u);
  ASSERT_TRUE(recording_is(false));
  WavRecorder::wait_all_finished();

  for (const char* name : {".wav", ".cue", "_1.wav", "_1.cue"}) {
    EXPECT_TRUE(std::filesystem::exists(recordings() / (stem + name))) << name;
  }
  // The second sheet names its own audio file; the title keeps the clock's stamp.
  const std::string second = read_file(recordings() / (stem + "_1.cue"));
  EXPECT_EQ(second, "TITLE \"Quorvane Live Mix " + std::to_string(kStamp) + "\"\nFILE \"" + stem + "_1.wav\" WAVE\n");
  EXPECT_GT(read_file(recordings() / (stem + ".wav")).size(), 44u) << "the first file was not replaced";
}

TEST_F(RecordingTest, CueSheetNamesDeckZerosTrackOnOneLineEach) {
  fill_slots();
  TrackRecord track;
  track.title = "Say \"Hi\"\nAgain";
  track.artist = "DJ \"Q\"\r\n";
  {
    std::lock_guard lock(state().deck_tracks.mutex);
    state().deck_tracks.tracks[0] = track;
    state().deck_tracks.tracks[1] = TrackRecord{};  // other decks never reach the sheet
  }
  ASSERT_EQ(toggle_at(7).rfind("\"Recording started: ", 0), 0u);
  EXPECT_EQ(read_file(recordings() / "Quorvane_Mix_7.cue"),
            "TITLE \"Quorvane Live Mix 7\"\n"
            "FILE \"Quorvane_Mix_7.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n"
            "    TITLE \"Say Hi Again\"\n"
            "    PERFORMER \"DJ Q  \"\n"
            "    INDEX 01 00:00:00\n");
  ASSERT_TRUE(recording_is(true));
}

TEST_F(RecordingTest, AnswersThatSendNoEngineCommand) {
  // Gates: the engine first, then the library, whichever way the toggle would go.
  EXPECT_EQ(answer_text(command_table(), "toggle_recording", "{}"), "error: Audio engine is still initializing");
  start_engine();
  EXPECT_EQ(answer_text(command_table(), "toggle_recording", "{}"), "error: Track library is still initializing");
  ASSERT_TRUE(state().track_library.set(library));

  // A data folder where the recordings folder cannot be made: the file system's message.
  std::ofstream(recordings()) << "not a folder";
  const std::string answer = answer_text(command_table(), "toggle_recording", "{}");
  EXPECT_EQ(answer.rfind("error: ", 0), 0u) << answer;
  EXPECT_GT(answer.size(), 7u);
  EXPECT_EQ(state().recording_path(), std::nullopt);
  // The ring is first in, first out: once a later command is taken, nothing came before it.
  ASSERT_EQ(answer_text(command_table(), "set_sandbox_mode", R"({"enabled":false})"), "null");
  ASSERT_TRUE(test::wait_for([&] { return commands_of_kind(RezoreCommandKind::SandboxMode) == 1; }, 30s));
  EXPECT_EQ(commands_of_kind(RezoreCommandKind::StartRecording), 0u);
}

TEST_F(RecordingTest, TogglesTakeTurnsAndAPageCannotFoolThemThroughRecordingActive) {
  fill_slots();
  EXPECT_EQ(answer_text(command_table(), "set_global_param", R"({"param":"RecordingActive","value":0})"),
            "error: RecordingActive is set by the audio engine: use toggle_recording");
  // Back to back, before the render has taken the start: the second toggle stops the first.
  const std::filesystem::path wav = recordings() / ("Quorvane_Mix_" + std::to_string(kStamp) + ".wav");
  ASSERT_EQ(toggle_at(kStamp), quoted("Recording started: " + wav.string()));
  EXPECT_EQ(toggle_at(kStamp), quoted("Saved mix recording: " + wav.string()));
  ASSERT_TRUE(recording_is(false));
  EXPECT_EQ(commands_of_kind(RezoreCommandKind::StartRecording), 1u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(recordings()), {}), 2) << "one WAV and its sheet";

  // Through the command table, where toggles run on the blocking pool.
  ASSERT_EQ(answer_text(command_table(), "toggle_recording", "{}").rfind("\"Recording started: ", 0), 0u);
  EXPECT_EQ(answer_text(command_table(), "toggle_recording", "{}").rfind("\"Saved mix recording: ", 0), 0u);
}

// A file size limit stands in for a full disk: the writer's next write fails as it would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = SIG_DFL;
};

TEST_F(RecordingTest, AFileThatCannotBeWrittenEndsTheRecordingAndAStopAnswersWhy) {
  fill_slots();
  auto size_of = [](const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
  };
  const std::string started_prefix = "\"Recording started: ";
  const std::string failed_prefix = "error: The mix recording ";

  // A write that no free space can cure (the file size limit) ends the recording at once: the
  // pages hear it, REC goes off, and the file ends on a whole frame that its header describes.
  std::string started = toggle_at(kStamp);
  ASSERT_EQ(started.rfind(started_prefix, 0), 0u) << started;
  const std::filesystem::path wav = started.substr(started_prefix.size(), started.size() - started_prefix.size() - 1);
  ASSERT_TRUE(test::wait_for([&] { return size_of(wav) > 44 + 6000; }, 10s));
  {
    FileSizeLimit full(size_of(wav) + 10001);
    ASSERT_TRUE(test::wait_for([&] { return event_count(cmd::kRecordingStoppedEvent) == 1; }, 10s));
  }
  EXPECT_TRUE(recording_is(false));
  EXPECT_EQ(state().recording_path(), std::nullopt);
  const std::string b = read_file(wav);
  EXPECT_EQ((b.size() - 44) % 6, 0u);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
  EXPECT_EQ(u32_at(b, 4), b.size() - 8);

  // The recordings folder is deleted while recording: no file is left to be saved.
  started = toggle_at(kStamp + 1);
  ASSERT_EQ(started.rfind(started_prefix, 0), 0u) << started;
  const std::filesystem::path gone = started.substr(started_prefix.size(), started.size() - started_prefix.size() - 1);
  ASSERT_TRUE(test::wait_for([&] { return size_of(gone) > 44; }, 10s));
  std::filesystem::remove_all(recordings());
  EXPECT_EQ(toggle_at(kStamp + 1),
            failed_prefix + gone.string() + " could not be completed: the file was removed while it was recorded");
  EXPECT_EQ(state().recording_path(), std::nullopt);
}

}  // namespace
}  // namespace qv
