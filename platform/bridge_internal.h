// Inside the command bridge: the state its network thread shares with the public handle, and
// the two kinds of connection (HTTP requests, and pages upgraded to a WebSocket). Everything
// here runs on the network thread unless a member says otherwise; command messages are parsed
// on threads of their own ("quorvane-bridge-parse"), so a large one never holds up events.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/asset_table.h"
#include "platform/bridge_server.h"

namespace qv::bridge_detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

using Request = http::request<http::string_body>;

struct Frame {
  std::shared_ptr<const std::string> data;
  bool binary = false;
  // A telemetry frame only replaces the one a page has not been sent yet; every other frame
  // (answers, events) reaches the page whole and in order.
  bool telemetry = false;
};

class PageSession;

void log_line(std::string_view text);

struct Core : std::enable_shared_from_this<Core> {
  std::string token;
  uint16_t port = 0;
  std::span<const EmbeddedAsset> assets;
  InvocationHandler handler;
  size_t answer_queue_limit_bytes = 0;
  size_t total_queue_limit_bytes = 0;
  // Every page's unsent bytes: written on the network thread, read anywhere (relaxed: figures).
  std::atomic<size_t> queued_bytes{0};
  std::atomic<size_t> queued_bytes_peak{0};
  void add_queued(size_t bytes);
  void remove_queued(size_t bytes) { queued_bytes.fetch_sub(bytes, std::memory_order_relaxed); }

  // A page is uncounted only after every message it sent has been counted as pending (release
  // on the way down, acquire when read), so "no pages, nothing pending" means nothing is left.
  std::atomic<int> pending{0};      // any thread
  std::atomic<int> pages{0};        // any thread
  std::atomic<bool> closing{false};  // any thread

  std::vector<std::weak_ptr<PageSession>> sessions;
  // Set while accepting fails (no descriptors left): the failure is logged once per episode.
  bool accept_failing = false;

  // Declared after what the connections touch when they are destroyed with the io_context.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::thread thread;

  // The parse threads' loop: each page's messages go through its own strand, parsed in the
  // order they came; with two threads a page's 16 MiB message holds up no other page's.
  static constexpr int kParseThreads = 2;
  asio::io_context parse_io{kParseThreads};
  asio::executor_work_guard<asio::io_context::executor_type> parse_guard = asio::make_work_guard(parse_io);
  std::thread parse_threads[kParseThreads];

  void broadcast(const Frame& frame);
  // Closes the pages holding the most unsent answers and events until `incoming` more bytes fit
  // under the total cap, or none is left to close; false when `asking` itself was closed.
  bool make_room(size_t incoming, const PageSession& asking);
  // Whether the Host header names this server (127.0.0.1 or localhost with our port); every
  // HTTP request is checked, so a page of another site reached by DNS rebinding gets nothing.
  bool host_allowed(const Request& request) const;
  // Why an upgrade to the bridge is refused, or nothing when it is allowed.
  std::optional<std::string> refuse_upgrade(const Request& request) const;
};

// Accepts connections until the acceptor closes.
void accept_next(Core& core);
// Serves HTTP requests on one connection, handing a valid bridge upgrade to a PageSession.
void start_http_session(Core& core, tcp::socket socket);
// Completes the WebSocket handshake of an allowed upgrade and serves the page.
void start_page_session(Core& core, beast::tcp_stream stream, Request request);
// The pages' sessions: write a frame, or close once everything queued has gone out.
void send_to(PageSession& session, const Frame& frame);
void close_when_drained(PageSession& session);
// Answers and events a page has not been sent, the frame being written excluded.
size_t unsent_bytes(const PageSession& session);
void drop_connection(PageSession& session);

}  // namespace qv::bridge_detail
