// The whole program in this process, headless: built from a test's own environment, its event
// loop on a thread of the test, and a page connected through the real bridge. Test thread,
// plus the program's threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "app/application.h"
#include "bridge_client.h"
#include "platform/asio_event_loop.h"
#include "platform/environment.h"
#include "platform/headless_window_host.h"

namespace qv::test {

// A page of `app` on its bridge, as the window's page would connect; null when refused.
inline std::unique_ptr<BridgeClient> connect_page(Application& app) {
  const std::string authority = "127.0.0.1:" + std::to_string(app.bridge().port());
  return BridgeClient::connect(app.bridge().port(), "/bridge?t=" + app.bridge().token(), authority,
                               "http://" + authority);
}

class HeadlessProgram {
 public:
  // Builds and starts the program with one page; a failure fails the test and leaves
  // `started()` false.
  explicit HeadlessProgram(const Environment& env) {
    auto built = Application::build(build_app_context(), 0, env, std::make_unique<AsioEventLoop>(),
                                    std::make_unique<HeadlessWindowHost>());
    EXPECT_TRUE(built.ok()) << built.error();
    if (!built) return;
    app_ = std::move(*built);
    loop_ = std::thread([this] { app_->run_event_loop(); });
    page_ = connect_page(*app_);
    EXPECT_TRUE(page_);
  }
  // The page goes first; the program then quits once its pending answers are out.
  ~HeadlessProgram() {
    page_.reset();
    if (app_) app_->event_loop().post([this] { app_->quit_when_answered(std::chrono::milliseconds(1000)); });
    if (loop_.joinable()) loop_.join();
  }
  HeadlessProgram(const HeadlessProgram&) = delete;
  HeadlessProgram& operator=(const HeadlessProgram&) = delete;

  bool started() const { return page_ != nullptr; }
  Application& app() { return *app_; }
  BridgeClient& page() { return *page_; }

 private:
  std::unique_ptr<Application> app_;
  std::thread loop_;
  std::unique_ptr<BridgeClient> page_;
};

}  // namespace qv::test
