// The whole program in this process, headless: built from a test's own environment, its event
// loop on a thread of the test, and a page connected through the real bridge. Test thread,
// plus the program's threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/application.h"
#include "bridge_client.h"
#include "common/json.h"
#include "page_address.h"
#include "platform/asio_event_loop.h"
#include "platform/environment.h"
#include "platform/headless_window_host.h"
#include "wait_for.h"

namespace qv::test {

// A page of `app` on its bridge, as a page loaded from its address would connect; null when
// refused.
inline std::unique_ptr<BridgeClient> connect_page(Application& app) {
  const std::optional<PageAddress> address = read_page_address(app.bridge().page_url());
  if (!address) {
    ADD_FAILURE() << "not a page address: " << app.bridge().page_url();
    return nullptr;
  }
  return BridgeClient::connect(address->port, address->bridge_target(), address->authority, address->origin());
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

  // Sends one invocation from the page and reads up to its reply; answers the reply without its
  // id, `"ok":…` or `"err":…`, or "<no answer>". Messages read on the way go to `on_other`.
  std::string invoke(const std::string& cmd, const std::string& args = "{}",
                     const std::function<void(const std::string&)>& on_other = {},
                     std::chrono::seconds wait = std::chrono::seconds(120)) {
    const std::string id = std::to_string(++last_id_);
    page_->send_text(R"({"id":)" + id + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}");
    const std::string prefix = R"({"id":)" + id + ",";
    // Events keep arriving while a command hangs: the whole wait is bounded too.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (std::chrono::steady_clock::now() < give_up) {
      auto message = page_->read(wait);
      if (!message) return "<no answer>";
      const std::string& text = message->data;
      if (text.starts_with(prefix)) return text.substr(prefix.size(), text.size() - prefix.size() - 1);
      if (on_other) on_other(text);
    }
    return "<no answer>";
  }

 private:
  std::unique_ptr<Application> app_;
  std::thread loop_;
  std::unique_ptr<BridgeClient> page_;
  int last_id_ = 0;
};

// Whether start-up got ready: `progress` asks get_init_progress and answers the reply. Start-up
// seeds the starter pack first: two minutes leave room for a starved two-core machine.
inline bool wait_ready(const std::function<std::string()>& progress) {
  return wait_for([&] { return progress().find(R"("ready":true)") != std::string::npos; }, std::chrono::seconds(120));
}

// The "ok" value of an answer in its `{"ok":…}` form; an error answer fails the test and gives null.
inline json::Value ok_of(const std::string& answer) {
  Result<json::Value> parsed = json::parse(answer);
  EXPECT_TRUE(parsed.ok() && parsed->find("ok")) << answer;
  return parsed && parsed->find("ok") ? *parsed->find("ok") : json::Value();
}

// The environment of a program whose data folder is `dir` and whose dialogs answer from the
// script file dir/dialogs.json, logging what they were asked to dir/dialogs.log.
inline Environment scripted_dialogs_env(const std::filesystem::path& dir) {
  return [dir](std::string_view name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return dir.string();
    if (name == "QUORVANE_DIALOG_SCRIPT") return (dir / "dialogs.json").string();
    if (name == "QUORVANE_DIALOG_LOG") return (dir / "dialogs.log").string();
    return std::nullopt;
  };
}

}  // namespace qv::test
