// The start-up thread's steps, run on the test thread with a scripted audio output (no device):
// their order, each stored before it is sent, the library's failure path, and the telemetry
// the engine then publishes.
#include <gtest/gtest.h>

#include <fstream>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "app/startup.h"
#include "app/telemetry_emitter.h"
#include "audio/rezore.h"
#include "command_fixture.h"
#include "library/track_library.h"
#include "platform/audio_output/scripted_output_service.h"
#include "stems/stems_manager.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

struct SentEvent {
  std::string name;
  std::string payload;
  std::string stored;  // the record in AppState when the event went out
};

// Where the application's events land. Shared with the emit callback, which outlives the test
// (the telemetry thread is never stopped), so the callback must not reach into the fixture.
struct EventSink {
  std::mutex mutex;
  std::vector<SentEvent> events;
  std::weak_ptr<AppState> state;
};

class StartupSequence : public ::testing::Test {
 protected:
  StartupSequence()
      : app_(AppServices{&loop_, &windows_, &runtime_, [sink = sink_](std::string_view name, std::string payload) {
                           std::lock_guard lock(sink->mutex);
                           const auto state = sink->state.lock();
                           sink->events.push_back({std::string(name), std::move(payload),
                                                   state ? serialize_init_progress(state->init_progress()) : ""});
                         }}) {
    auto state = std::make_shared<AppState>(starting_init_progress());
    sink_->state = state;
    app_.manage(std::move(state));
  }
  // The emitter thread is detached and outlives the test: its emits must not reach the
  // recorder below once the fixture is gone.
  ~StartupSequence() override { app_.stop_emitting(); }

  void run_startup() { startup_init_thread(app_, data_, std::make_shared<ScriptedOutputService>()); }

  std::vector<SentEvent> progress_events() {
    std::lock_guard lock(sink_->mutex);
    std::vector<SentEvent> out;
    for (const SentEvent& e : sink_->events) {
      if (e.name == "quorvane://init-progress") out.push_back(e);
    }
    return out;
  }
  std::vector<int> percents() {
    std::vector<int> out;
    for (const SentEvent& e : progress_events()) out.push_back(std::stoi(e.payload.substr(11)));
    return out;
  }

  test::TempDir dir_;
  std::filesystem::path data_ = dir_.path() / "Quorvane";
  AsioEventLoop loop_;
  HeadlessWindowHost windows_;
  AsyncRuntime runtime_{1, 1};
  std::shared_ptr<EventSink> sink_ = std::make_shared<EventSink>();
  AppHandle app_;
};

TEST_F(StartupSequence, ReportsEachStepStoredBeforeItIsSentAndComesOnline) {
  run_startup();
  // An empty library: the starter pack's four steps come between the database and "ready".
  EXPECT_EQ(percents(), (std::vector<int>{8, 12, 20, 25, 31, 37, 43, 52, 60, 74, 84, 90, 92}));
  for (const SentEvent& e : progress_events()) EXPECT_EQ(e.payload, e.stored);
  EXPECT_EQ(progress_events().back().payload,
            R"({"percent":92,"stage":"Rezore Online","detail":"Loading crates, tracks & waveform index...","ready":true,"error":null})");
  EXPECT_EQ(progress_events()[0].payload,
            R"({"percent":8,"stage":"Initializing Stems 2.0","detail":"Loading DirectML ONNX & cache directories...","ready":false,"error":null})");
  ASSERT_TRUE(app_.state()->stems_manager.filled());
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "models"));
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "cache" / "stems"));
  EXPECT_EQ(progress_events()[7].payload,
            R"({"percent":52,"stage":"Initializing Track Library","detail":"Track library & crates ready","ready":false,"error":null})");
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "cache" / "waveforms"));
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "demo_tracks"));
  EXPECT_TRUE(std::filesystem::exists(data_ / "quorvane_library.sqlite"));
  ASSERT_TRUE(app_.state()->track_library.filled());
  ASSERT_TRUE(app_.state()->audio_rezore.filled());

  // The pads reached the engine and the emitter thread sends the snapshot every 8 ms.
  auto engine = app_.state()->audio_rezore.get();
  // The emitter also carries the engine's governor flag over to the stems manager's busy flag.
  // The render rewrites the flag at every publish (set or clear, after its own load), so the
  // test keeps writing its value until the copy shows it.
  auto stems = app_.state()->stems_manager.get();
  auto copied = [&](uint8_t value) {
    std::atomic<bool> seen{false};
    std::thread hold([&] {
      while (!seen) {
        engine->dsp_governor->store(value);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
    const bool ok = test::wait_for([&] { return stems->busy() == (value != 0); }, std::chrono::seconds(30));
    seen = true;
    hold.join();
    return ok;
  };
  EXPECT_TRUE(copied(1));
  EXPECT_TRUE(copied(0));
  EXPECT_TRUE(test::wait_for(
      [&] {
        std::lock_guard lock(sink_->mutex);
        return std::count_if(sink_->events.begin(), sink_->events.end(),
                             [](const SentEvent& e) { return e.name == "quorvane://telemetry"; }) >= 20;
      },
      std::chrono::seconds(30)));
}

TEST_F(StartupSequence, ALibraryWithTracksReportsItsCount) {
  std::filesystem::create_directories(data_);
  {
    auto library = open_track_library(data_, data_ / "cache" / "waveforms", data_ / "demo_tracks");
    ASSERT_TRUE(library.ok());
    auto conn = (*library)->lock();
    ASSERT_EQ(sqlite3_exec(conn.db(), "INSERT INTO tracks(file_path, file_hash_sha256, file_size_bytes, date_added_unix) VALUES ('/a.wav', 'h', 1, 1700000000)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(conn.db());
  }
  run_startup();
  EXPECT_EQ(percents(), (std::vector<int>{8, 12, 20, 48, 52, 60, 74, 84, 90, 92}));
  EXPECT_EQ(progress_events()[3].payload,
            R"({"percent":48,"stage":"Initializing Track Library","detail":"Indexed 1 track(s) in library","ready":false,"error":null})");
}

TEST_F(StartupSequence, ACacheFolderThatCannotBeMadeEndsStartUp) {
  std::filesystem::create_directories(data_);
  std::ofstream(data_ / "cache") << "a file where the cache folder goes";
  run_startup();
  EXPECT_EQ(percents(), (std::vector<int>{8, 12, 100}));
  const InitProgress last = app_.state()->init_progress();
  EXPECT_EQ(last.stage, "Startup Error");
  EXPECT_EQ(last.detail, "Failed to open Quorvane track database");
  EXPECT_FALSE(last.ready);
  ASSERT_TRUE(last.error.has_value());
  EXPECT_FALSE(last.error->empty());
  EXPECT_TRUE(app_.state()->stems_manager.filled());  // its step comes before the failing one
  EXPECT_FALSE(app_.state()->track_library.filled());
  EXPECT_FALSE(app_.state()->audio_rezore.filled());
}

TEST_F(StartupSequence, ADatabaseFileOfAnotherKindEndsStartUpWithSqlitesMessage) {
  std::filesystem::create_directories(data_);
  std::ofstream(data_ / "quorvane_library.sqlite") << std::string(4096, 'x');
  run_startup();
  EXPECT_EQ(percents(), (std::vector<int>{8, 12, 20, 100}));
  EXPECT_EQ(app_.state()->init_progress().error, "file is not a database");
}

class TelemetryCommands : public test::CommandFixture {};

TEST_F(TelemetryCommands, BytesAreZerosUntilTheEngineExistsThenTheNewestSnapshot) {
  std::vector<CommandAnswer> before = call(command_table(), "get_telemetry_bytes", "{}");
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0].kind, CommandAnswer::Kind::Bytes);
  EXPECT_EQ(before[0].body, std::string(392, '\0'));

  auto engine = audio_rezore_start(std::make_shared<ScriptedOutputService>());
  state().audio_rezore.set(engine);
  ASSERT_TRUE(test::wait_for([&] { return rezore_read_telemetry(*engine)[0] != 0; }, std::chrono::seconds(30)));
  std::vector<CommandAnswer> after = call(command_table(), "get_telemetry_bytes", "{}");
  ASSERT_EQ(after.size(), 1u);
  ASSERT_EQ(after[0].body.size(), 392u);
  EXPECT_EQ(static_cast<uint8_t>(after[0].body[32]), 40);  // ALWAYS_ON + AUDIO_FALLBACK: no device
}

TEST(TelemetryPayload, IsTheBytesAsAJsonArray) {
  TelemetryBytes bytes{};
  std::string zeros = "[0";
  for (int i = 1; i < 392; ++i) zeros += ",0";
  zeros += "]";
  EXPECT_EQ(telemetry_payload_json(bytes), zeros);
  bytes[0] = 255;
  bytes[391] = 7;
  const std::string text = telemetry_payload_json(bytes);
  EXPECT_EQ(text.substr(0, 7), "[255,0,");
  EXPECT_EQ(text.substr(text.size() - 5), ",0,7]");
}

}  // namespace
}  // namespace qv
