// Inside the command bridge: the state its network thread shares with the public handle, and
// the two kinds of connection (HTTP requests, and pages upgraded to a WebSocket). Everything
// here runs on the network thread unless a member says otherwise; command messages are parsed
// on threads of their own ("quorvane-bridge-parse"), so a large one never holds up events, and
// small messages have a thread that large ones never take, so that no page's large messages,
// however many connections send them, hold up another page's parameter writes.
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
#include <deque>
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

class PageSession;
class HttpSession;

// The sender's side of the page events it relays: its bytes waiting at other pages count
// against it, not against the pages that have not read them yet.
struct RelaySource {
  std::weak_ptr<PageSession> sender;
  size_t queued_bytes = 0;
  bool withdrawn = false;  // the sender was closed: its events wait nowhere any more
};

struct Frame {
  std::shared_ptr<const std::string> data;
  bool binary = false;
  // A telemetry frame only replaces the one a page has not been sent yet; every other frame
  // (answers, events) reaches the page whole and in order.
  bool telemetry = false;
  // A page's own event relayed to this page: only the newest of each sender and event waits.
  std::shared_ptr<RelaySource> relay;
  std::string relay_event;
};

void log_line(std::string_view text);

struct Core : std::enable_shared_from_this<Core> {
  std::string token;
  std::string run_identity;
  bool desktop_window = false;
  uint16_t port = 0;
  // "host:port" and "http://host:port": the only Host and Origin the server answers.
  std::string authority;
  std::string origin;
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
  uint64_t last_page_id = 0;
  // Set while accepting fails (no descriptors left): the failure is logged once per episode.
  bool accept_failing = false;

  // Connections that have not completed an authenticated upgrade, oldest first: anyone on the
  // machine can open them without the token, so they are few and short-lived. Past the cap the
  // oldest is closed, so that a page can always connect and the program's own files always
  // have descriptors.
  static constexpr size_t kMaxUnauthenticated = 32;
  std::deque<std::weak_ptr<HttpSession>> unauthenticated;
  void admit_unauthenticated(const std::shared_ptr<HttpSession>& session);

  // A page's own event is relayed only up to this size (a stage state is a few kilobytes) and
  // while its sender's events waiting at other pages stay under relay_queue_limit_bytes.
  static constexpr size_t kMaxRelayedEventBytes = 256 * 1024;
  size_t relay_queue_limit_bytes = 0;
  void relay(const Frame& frame);
  // Takes a closed sender's relayed events out of every page's queue.
  void withdraw_relays(const std::shared_ptr<RelaySource>& source);

  // Declared after what the connections touch when they are destroyed with the io_context.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  asio::steady_timer accept_retry{io};
  std::thread thread;

  // The parse threads. Each page has at most one message in parse at a time, in the order it
  // sent them, so each queue below holds at most one message of each page and serves the pages
  // in turn: a page's next message waits for its own earlier one, never for many of another's.
  // Messages up to kQuickParseBytes go to the quick thread, larger ones to the two others.
  static constexpr size_t kQuickParseBytes = 64 * 1024;
  static constexpr int kParseThreads = 3;  // the first runs quick_io, the others parse_io
  asio::io_context quick_io{1};
  asio::io_context parse_io{kParseThreads - 1};
  asio::executor_work_guard<asio::io_context::executor_type> quick_guard = asio::make_work_guard(quick_io);
  asio::executor_work_guard<asio::io_context::executor_type> parse_guard = asio::make_work_guard(parse_io);
  std::thread parse_threads[kParseThreads];

  void broadcast(const Frame& frame);
  // Closes the pages holding the most unsent answers and events until `incoming` more bytes fit
  // under the total cap, or none is left to close; false when `asking` itself was closed.
  bool make_room(size_t incoming, const PageSession& asking);
  // Whether the Host header is this run's own authority; every HTTP request is checked, so a page
  // of another site reached by DNS rebinding, or anyone who knows only the port, gets nothing.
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
// Answers and events a page has not been sent (the frame being written excluded), with the
// relayed events of its own that wait at other pages.
size_t unsent_bytes(const PageSession& session);
void drop_connection(PageSession& session);
void withdraw_relays_from(PageSession& session, const std::shared_ptr<RelaySource>& source);
// Closes an HTTP connection at once, whatever it is doing.
void close_http_session(HttpSession& session);

}  // namespace qv::bridge_detail
