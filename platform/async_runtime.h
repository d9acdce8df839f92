// The async runtime: tasks (coroutines) run on a few "quorvane-rt-N" threads; blocking work
// (database, files, decoding, dialogs) goes to a separate pool so tasks never wait on it.
// Created once by the application; spawn and run_blocking are safe from any thread.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/thread_name.h"
#include "platform/fair_queue.h"

namespace qv {

class AsyncRuntime {
 public:
  AsyncRuntime(int task_threads, int blocking_threads);
  ~AsyncRuntime();  // stops both and joins their threads
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;

  boost::asio::io_context::executor_type executor() { return tasks_.get_executor(); }
  boost::asio::thread_pool& blocking_pool() { return blocking_; }
  // One invocation at a time on the blocking pool, each page's in the order it sent them and the
  // pages in turn: for commands that used to run in order on the event loop and still rely on
  // running one at a time (a save that picks a free name), and that may take long.
  FairInvocationQueue& serial_queue() { return serial_queue_; }

 private:
  boost::asio::io_context tasks_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> task_threads_;
  boost::asio::thread_pool blocking_;
  boost::asio::strand<boost::asio::thread_pool::executor_type> serial_;
  FairInvocationQueue serial_queue_{[this](std::function<void()> turn) { boost::asio::post(serial_, std::move(turn)); }};
};

// Runs `work` on the blocking pool and resumes the calling task with its result; an exception
// thrown by `work` comes out of the co_await.
//
// Not a coroutine itself: g++ 12 destroys a lambda written inside a co_await expression twice
// (its captures with it), so the pool's task is built outside of one. For the same reason a
// caller names a capturing `work` before its co_await instead of writing the lambda inside it.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> run_blocking(AsyncRuntime& runtime, F work) {
  return boost::asio::co_spawn(
      runtime.blocking_pool(),
      [work = std::move(work)]() mutable -> boost::asio::awaitable<std::invoke_result_t<F>> {
        if (current_thread_name().empty()) name_current_thread("quorvane-block");
        co_return work();
      },
      boost::asio::use_awaitable);
}

}  // namespace qv
