// A small application for dispatch tests: AppState at its set-up values, a runtime for async
// commands and a recorder of every answer. Test thread only, apart from the runtime's threads.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/command_table.h"
#include "platform/asio_event_loop.h"
#include "platform/audio_output/scripted_output_service.h"
#include "platform/headless_window_host.h"

namespace qv::test {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture()
      : runtime_(2, 2),
        app_(AppServices{&loop_, &windows_, &runtime_, [this](std::string_view e, std::string payload) {
                           std::lock_guard lock(mutex_);
                           events_.emplace_back(e);
                           payloads_.push_back(std::move(payload));
                         },
                         output_}) {
    app_.manage(std::make_shared<AppState>(starting_init_progress()));
  }

  // Invokes `name` with the arguments' JSON text through `table` and waits for every answer the
  // invocation produces (sync or async). Null when the name was not handled.
  std::vector<CommandAnswer> call(const CommandTable& table, const std::string& name, const std::string& args_json) {
    Result<json::Value> args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    auto answers = std::make_shared<Answers>();
    auto invocation = std::make_unique<Invocation>(Invocation{name, std::move(*args), Reply([answers](CommandAnswer a) {
                                                                std::lock_guard lock(answers->mutex);
                                                                answers->list.push_back(std::move(a));
                                                                answers->changed.notify_all();
                                                              })});
    if (!invoke_command_matcher(table, app_, invocation)) return {};
    std::unique_lock lock(answers->mutex);
    answers->changed.wait_for(lock, std::chrono::seconds(30), [&] { return !answers->list.empty(); });
    lock.unlock();
    // A second answer would have to arrive right after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock.lock();
    return answers->list;
  }

  // The single answer's text (JSON, or the error text prefixed "error: ").
  std::string answer_text(const CommandTable& table, const std::string& name, const std::string& args_json) {
    std::vector<CommandAnswer> got = call(table, name, args_json);
    if (got.size() != 1) return "<" + std::to_string(got.size()) + " answers>";
    return got[0].is_error() ? "error: " + got[0].body : got[0].body;
  }

  AppState& state() { return *app_.state(); }

  // How many events of this name the pages were sent.
  size_t event_count(std::string_view name) {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(std::count(events_.begin(), events_.end(), name));
  }

  // The payloads the pages were sent with events of this name, in order.
  std::vector<std::string> event_payloads(std::string_view name) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (size_t i = 0; i < events_.size(); ++i) {
      if (events_[i] == name) out.push_back(payloads_[i]);
    }
    return out;
  }

  struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CommandAnswer> list;
  };

  AsioEventLoop loop_;
  HeadlessWindowHost windows_;
  // The sound system the application sees: no devices until a test scripts some.
  std::shared_ptr<ScriptedOutputService> output_ = std::make_shared<ScriptedOutputService>();
  AsyncRuntime runtime_;
  AppHandle app_;
  std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<std::string> payloads_;
};

// A component reference for a slot whose component type is not built here; never dereferenced.
template <class T>
std::shared_ptr<T> stand_in_component() {
  auto owner = std::make_shared<int>(0);
  return std::shared_ptr<T>(owner, reinterpret_cast<T*>(owner.get()));
}

}  // namespace qv::test
