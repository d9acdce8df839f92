// Threads of the async runtime.
#include "platform/async_runtime.h"

#include <string>

namespace qv {

AsyncRuntime::AsyncRuntime(int task_threads, int blocking_threads)
    : guard_(boost::asio::make_work_guard(tasks_)), blocking_(static_cast<size_t>(blocking_threads)),
      serial_(boost::asio::make_strand(blocking_.get_executor())) {
  for (int i = 0; i < task_threads; ++i) {
    std::thread thread;
    // The destructor joins every entry, and joining a thread that never started throws, so only
    // started ones are kept.
    if (start_named_thread(thread, "quorvane-rt-" + std::to_string(i), [this] { tasks_.run(); })) {
      task_threads_.push_back(std::move(thread));
    }
  }
}

AsyncRuntime::~AsyncRuntime() {
  // The work guard still holds the tasks open; without this stop the joins below would wait
  // forever.
  tasks_.stop();
  for (std::thread& thread : task_threads_) thread.join();
  blocking_.stop();
  blocking_.join();
}

}  // namespace qv
