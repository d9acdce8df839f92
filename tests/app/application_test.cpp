// The headless shell in this process: a page connects through the real bridge and reaches the
// command table; the event loop runs on a thread of the test.
#include "app/application.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "app/app_state.h"
#include "headless_program.h"
#include "platform/asio_event_loop.h"
#include "platform/headless_window_host.h"
#include "library/session_checkpoint.h"
#include "library/track_library.h"
#include "temp_dir.h"
#include "wait_for.h"

namespace qv {
namespace {

// The whole shell in this process, headless: bridge, event loop on its own thread, dispatch.
class HeadlessApplication : public ::testing::Test {
 protected:
  void SetUp() override {
    auto env = [dir = dir_.path()](std::string_view name) -> std::optional<std::string> {
      if (name == "LOCALAPPDATA") return dir.string();
      return std::nullopt;
    };
    auto built = Application::build(build_app_context(), 0, env, std::make_unique<AsioEventLoop>(),
                                    std::make_unique<HeadlessWindowHost>());
    ASSERT_TRUE(built.ok()) << built.error();
    app_ = std::move(*built);
    loop_thread_ = std::thread([this] { exit_code_ = app_->run_event_loop(); });
  }
  void TearDown() override {
    if (app_) app_->event_loop().post([this] { app_->quit_when_answered(std::chrono::milliseconds(1000)); });
    if (loop_thread_.joinable()) loop_thread_.join();
  }

  std::unique_ptr<test::BridgeClient> page() { return test::connect_page(*app_); }

  test::TempDir dir_;
  std::unique_ptr<Application> app_;
  std::thread loop_thread_;
  int exit_code_ = -1;
};

TEST_F(HeadlessApplication, APageReachesTheCommandTableThroughTheBridge) {
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"get_init_progress","args":{}})");
  client->send_text(R"({"id":2,"cmd":"Deck_seek","args":{"deck":0,"targetFrame":0}})");
  client->send_text(R"({"id":3,"cmd":"deck_seek ","args":{}})");
  // Start-up runs meanwhile: its events (progress, then telemetry) reach the page between the
  // answers, and the first answer is whichever step it has reached.
  const auto next_answer = [&]() -> std::string {
    for (;;) {
      auto message = client->read();
      if (!message) return "<no answer>";
      if (!message->data.starts_with(R"({"event":)")) return message->data;
    }
  };
  EXPECT_TRUE(next_answer().starts_with(R"({"id":1,"ok":{"percent":)"));
  EXPECT_EQ(next_answer(), R"({"id":2,"err":"Command Deck_seek not found"})");
  EXPECT_EQ(next_answer(), R"({"id":3,"err":"Command deck_seek  not found"})");

  app_->handle().emit("quorvane://init-progress", "{}");
  bool emitted = false;
  for (int frames = 0; frames < 5000 && !emitted; ++frames) {
    auto message = client->read();
    if (!message) break;
    emitted = message->data == R"({"event":"quorvane://init-progress","payload":{}})";
  }
  EXPECT_TRUE(emitted);
}

TEST_F(HeadlessApplication, TheMainWindowIsARegistryEntryOnTheTokenisedPage) {
  EXPECT_TRUE(app_->windows().has_window("main"));
  const std::string url = app_->bridge().page_url();
  const std::optional<test::PageAddress> address = test::read_page_address(url);
  ASSERT_TRUE(address) << url;
  EXPECT_EQ(address->port, app_->bridge().port());
  EXPECT_EQ(address->token, app_->bridge().token());
  // No window of its own: the page's host is this run's name, not the loopback address.
  EXPECT_TRUE(address->authority.ends_with(".localhost:" + std::to_string(address->port))) << url;
  // The registry is written only while the program is built, before the test reads it.
  const auto main = static_cast<HeadlessWindowHost&>(app_->windows()).options("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(main->url, url);
}

// Numbers reach the page in the writer's forms: plain with ".0" up to 1e16, the exponent form
// beyond, at each field's own width (lufs and auto-gain are 32-bit).
TEST_F(HeadlessApplication, TrackRecordNumbersReachThePageInTheirPlainOrExponentForm) {
  std::shared_ptr<TrackLibrary> library;
  ASSERT_TRUE(test::wait_for([&] { return (library = app_->handle().state()->track_library.get()) != nullptr; },
                             std::chrono::seconds(30)));
  {
    auto conn = library->lock();
    ASSERT_EQ(sqlite3_exec(conn.db(),
                           "INSERT INTO tracks(id, file_path, file_hash_sha256, file_size_bytes, duration_sec, bpm, "
                           "lufs_integrated, autogain_db, date_added_unix) "
                           "VALUES (9, '/music/9.flac', 'h', 1, 1e16, 100000.0, 1.5e-7, 100000.0, 1700000000)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"get_tracks_by_ids","args":{"trackIds":[9]}})");
  std::string answer = "<no answer>";
  for (;;) {
    auto message = client->read();
    if (!message) break;
    if (message->data.starts_with(R"({"id":1,)")) {
      answer = message->data;
      break;
    }
  }
  EXPECT_NE(answer.find(R"("duration_sec":1e16,)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("bpm":100000.0,)"), std::string::npos) << answer;
  EXPECT_NE(answer.find(R"("lufs_integrated":1.5e-7,"autogain_db":100000.0,)"), std::string::npos) << answer;
}

// Closing the last window sends the page's clean-exit checkpoint on its way as the page goes:
// the end lets the page leave and runs what it sent instead of turning it away as a late command.
TEST_F(HeadlessApplication, TheEndAfterTheLastWindowRunsWhatItsPageSentOnLeaving) {
  std::shared_ptr<TrackLibrary> library;
  ASSERT_TRUE(test::wait_for([&] { return (library = app_->handle().state()->track_library.get()) != nullptr; },
                             std::chrono::seconds(30)));
  auto client = page();
  ASSERT_TRUE(client);
  // The client sees the handshake's answer before the bridge has counted the page.
  ASSERT_TRUE(test::wait_for([&] { return app_->bridge().connected_pages() == 1; }, std::chrono::seconds(30)));
  std::atomic<bool> ending{false};
  app_->event_loop().post([this] { app_->end_after_pages_left(std::chrono::seconds(20), std::chrono::seconds(5)); });
  app_->event_loop().post([&] { ending = true; });
  ASSERT_TRUE(test::wait_for([&] { return ending.load(); }, std::chrono::seconds(30)));
  client->send_text(R"({"id":1,"cmd":"save_session_checkpoint","args":{"payloadJson":"{}","wasCleanExit":true}})");
  client.reset();
  loop_thread_.join();
  EXPECT_EQ(exit_code_, 0);
  auto saved = library_get_session_checkpoint(*library);
  ASSERT_TRUE(saved.ok()) << saved.error();
  ASSERT_TRUE(saved->has_value()) << "the page's last checkpoint was turned away";
  EXPECT_TRUE((*saved)->was_clean_exit);
}

TEST_F(HeadlessApplication, QuittingEndsTheLoopWithCodeZero) {
  app_->event_loop().post([this] { app_->quit_when_answered(std::chrono::milliseconds(1000)); });
  loop_thread_.join();
  EXPECT_EQ(exit_code_, 0);
}

}  // namespace
}  // namespace qv
