// The window event loop as the rest of the program sees it: the thread that runs set-up and the
// sync commands. A desktop runs GTK's main loop, headless mode an Asio loop; `post` is safe
// from any thread, `run` is called once from the thread that becomes the loop.
#pragma once

#include <chrono>
#include <functional>

namespace qv {

class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Runs `task` on the loop's thread, after the tasks posted before it.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` on the loop's thread after `delay`.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
  // Runs until quit; answers the exit code given to quit.
  virtual int run() = 0;
  // Ends run() once the current task returns; any thread.
  virtual void quit(int exit_code) = 0;
};

}  // namespace qv
