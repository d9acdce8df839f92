// GTK's main loop as the program's event loop. Tasks posted from any thread run on the GTK
// thread in the order they were posted.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>

#include "platform/event_loop.h"

namespace qv {

class GtkEventLoop final : public EventLoop {
 public:
  GtkEventLoop() = default;
  ~GtkEventLoop() override;

  void post(std::function<void()> task) override;
  void post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  int run() override;
  void quit(int exit_code) override;

 private:
  static int drain(void* self);

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool drain_scheduled_ = false;
  std::atomic<int> exit_code_{0};
};

}  // namespace qv
