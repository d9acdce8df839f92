// Headless event loop on an io_context kept alive by a work guard until quit.
#include "platform/asio_event_loop.h"

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>

namespace qv {

namespace asio = boost::asio;

// Members are destroyed in reverse order, so the guard lets go of the io_context before that is
// destroyed. While the guard exists, run() waits for more work instead of returning when the queue
// is empty.
struct AsioEventLoop::Impl {
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> guard = asio::make_work_guard(io);
  std::atomic<int> exit_code{0};
};

AsioEventLoop::AsioEventLoop() : impl_(std::make_unique<Impl>()) {}
AsioEventLoop::~AsioEventLoop() = default;

void AsioEventLoop::post(std::function<void()> task) { asio::post(impl_->io, std::move(task)); }

void AsioEventLoop::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  auto timer = std::make_shared<asio::steady_timer>(impl_->io, delay);
  // The handler owns a share of the timer. Without it the timer would be destroyed as post_after
  // returns, which cancels the wait, and the task would never run.
  timer->async_wait([timer, task = std::move(task)](boost::system::error_code ec) {
    if (!ec) task();
  });
}

int AsioEventLoop::run() {
  impl_->io.run();
  return impl_->exit_code.load(std::memory_order_relaxed);
}

void AsioEventLoop::quit(int exit_code) {
  // Stored before the stop, so the code is in place when run() is released to read it.
  impl_->exit_code.store(exit_code, std::memory_order_relaxed);
  impl_->io.stop();
}

}  // namespace qv
