// The event loop of headless mode: an Asio io_context run by the thread that calls run().
#pragma once

#include <functional>
#include <memory>

#include "platform/event_loop.h"

namespace qv {

class AsioEventLoop final : public EventLoop {
 public:
  AsioEventLoop();
  ~AsioEventLoop() override;

  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  int run() override;
  void quit(int exit_code) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qv
