// The Boost.Asio headers of the async runtime and the bridge, which most of the program's files
// reach through the application: precompiled once per build (platform/CMakeLists.txt) instead of
// parsed again by each of them. The compiler puts it ahead of every file of the targets that use
// it, and the tests' precompiled header holds it; no source file includes it.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
