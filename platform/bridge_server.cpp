// The bridge's public handle: binding the port, the accept loop, the upgrade checks
// (token, Host, Origin), broadcasting and an orderly stop.
#include "platform/bridge_server.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http/field.hpp>

#include <cstdio>

#include "common/thread_name.h"
#include "platform/bridge_internal.h"
#include "platform/bridge_messages.h"
#include "platform/bridge_token.h"

namespace qv {
namespace bridge_detail {

void log_line(std::string_view text) {
  std::fprintf(stderr, "[Quorvane Bridge] %.*s\n", static_cast<int>(text.size()), text.data());
}

namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The value of `name` in a query string, or nothing.
std::optional<std::string_view> query_value(std::string_view query, std::string_view name) {
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace

bool Core::host_allowed(const Request& request) const {
  const auto host = request.find(http::field::host);
  return host != request.end() && iequals({host->value().data(), host->value().size()}, authority);
}

std::optional<std::string> Core::refuse_upgrade(const Request& request) const {
  const std::string_view target(request.target().data(), request.target().size());
  const size_t question = target.find('?');
  if (target.substr(0, question) != "/bridge") return "not the bridge endpoint";
  const std::optional<std::string_view> given =
      question == std::string_view::npos ? std::nullopt : query_value(target.substr(question + 1), "t");
  if (!given) return "no token";
  if (!tokens_equal(*given, token)) return "wrong token";

  if (!host_allowed(request)) return "foreign Host";
  // Browsers always send an Origin; a page from anywhere else must not reach the commands.
  // A client that is not a browser sends none and still needs the token.
  const auto origin = request.find(http::field::origin);
  if (origin != request.end()) {
    if (!iequals({origin->value().data(), origin->value().size()}, this->origin)) return "foreign Origin";
  }
  return std::nullopt;
}

void Core::add_queued(size_t bytes) {
  // Only the network thread writes both, so the peak cannot miss a total.
  const size_t now = queued_bytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  if (now > queued_bytes_peak.load(std::memory_order_relaxed)) queued_bytes_peak.store(now, std::memory_order_relaxed);
}

void Core::broadcast(const Frame& frame) {
  size_t live = 0;
  for (const std::weak_ptr<PageSession>& weak : sessions) {
    if (std::shared_ptr<PageSession> session = weak.lock()) {
      send_to(*session, frame);
      sessions[live++] = weak;
    }
  }
  sessions.resize(live);
}

void Core::admit_unauthenticated(const std::shared_ptr<HttpSession>& session) {
  std::erase_if(unauthenticated, [](const std::weak_ptr<HttpSession>& weak) { return weak.expired(); });
  while (unauthenticated.size() >= kMaxUnauthenticated) {
    if (std::shared_ptr<HttpSession> oldest = unauthenticated.front().lock()) close_http_session(*oldest);
    unauthenticated.pop_front();
  }
  unauthenticated.push_back(session);
}

void Core::relay(const Frame& frame) {
  std::vector<std::shared_ptr<PageSession>> live;
  live.reserve(sessions.size());
  for (const std::weak_ptr<PageSession>& weak : sessions) {
    if (std::shared_ptr<PageSession> session = weak.lock()) live.push_back(std::move(session));
  }
  for (const std::shared_ptr<PageSession>& session : live) {
    // A sender closed for what it queued stops here: its event goes to no further page.
    if (frame.relay->withdrawn) return;
    send_to(*session, frame);
  }
}

void Core::withdraw_relays(const std::shared_ptr<RelaySource>& source) {
  for (const std::weak_ptr<PageSession>& weak : sessions) {
    if (std::shared_ptr<PageSession> session = weak.lock()) withdraw_relays_from(*session, source);
  }
}

bool Core::make_room(size_t incoming, const PageSession& asking) {
  while (queued_bytes.load(std::memory_order_relaxed) + incoming > total_queue_limit_bytes) {
    std::shared_ptr<PageSession> largest;
    size_t most = 0;
    for (const std::weak_ptr<PageSession>& weak : sessions) {
      std::shared_ptr<PageSession> session = weak.lock();
      if (session && unsent_bytes(*session) > most) {
        most = unsent_bytes(*session);
        largest = std::move(session);
      }
    }
    // What is left is being written and goes as the pages read it.
    if (!largest) return true;
    log_line("closed a page that stopped reading: all pages' unsent answers passed the total cap");
    drop_connection(*largest);
    if (largest.get() == &asking) return false;
  }
  return true;
}

void accept_next(Core& core) {
  core.acceptor.async_accept([&core](boost::system::error_code ec, tcp::socket socket) {
    if (!ec) {
      if (core.accept_failing) log_line("accepting connections again");
      core.accept_failing = false;
      start_http_session(core, std::move(socket));
      return accept_next(core);
    }
    if (ec == asio::error::operation_aborted || !core.acceptor.is_open()) return;
    // Out of descriptors the same connection waits in the backlog and every accept fails at
    // once: retrying at once would spin a core and flood the log. Wait for connections to end.
    if (!core.accept_failing) log_line("accept failed: " + ec.message() + "; retrying every 100 ms");
    core.accept_failing = true;
    core.accept_retry.expires_after(std::chrono::milliseconds(100));
    core.accept_retry.async_wait([&core](boost::system::error_code wait_ec) {
      if (!wait_ec && core.acceptor.is_open()) accept_next(core);
    });
  });
}

namespace {

// Opens the acceptor on `port`, or on one the system picks when it is 0.
Result<uint16_t> bind_loopback(Core& core, uint16_t port) {
  const asio::ip::address loopback = asio::ip::make_address_v4("127.0.0.1");
  boost::system::error_code ec;
  tcp::acceptor& acceptor = core.acceptor;
  acceptor.open(tcp::v4(), ec);
  if (ec) return make_error("bridge socket: " + ec.message());
  // Lets a restart on a fixed port take it while the last run's connections sit in TIME_WAIT.
  // Another socket listening there still keeps it from us. Not on a port the system picks: there
  // it would only narrow the choice to fewer ports, and no earlier connection needs it.
  if (port != 0) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind(tcp::endpoint(loopback, port), ec);
  if (ec == asio::error::address_in_use) {
    return make_error("the bridge port " + std::to_string(port) +
                      " is taken by another program: start without --port or QUORVANE_PORT to let the system pick one");
  }
  if (ec) return make_error("bridge port " + std::to_string(port) + ": " + ec.message());
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return make_error("bridge listen: " + ec.message());
  return acceptor.local_endpoint().port();
}

}  // namespace
}  // namespace bridge_detail

using bridge_detail::Core;

Result<std::unique_ptr<BridgeServer>> BridgeServer::start(BridgeOptions options, InvocationHandler handler) {
  auto core = std::make_shared<Core>();
  core->token = std::move(options.token);
  core->run_identity = make_bridge_token();
  if (core->run_identity.empty()) return make_error("no random source for the run's identity");
  core->desktop_window = options.desktop_window;
  core->assets = options.assets;
  core->handler = std::move(handler);
  core->answer_queue_limit_bytes = options.answer_queue_limit_bytes;
  core->total_queue_limit_bytes = options.total_queue_limit_bytes;
  core->relay_queue_limit_bytes = options.relay_queue_limit_bytes;
  Result<uint16_t> port = bridge_detail::bind_loopback(*core, options.port);
  if (!port) return std::move(port).take_error();
  core->port = *port;
  // The desktop window's view loads only its own program's address and dies with it, so nothing
  // can be planted on that origin between runs through it; a browser's page gets a name of its run.
  std::string host = "127.0.0.1";
  if (!core->desktop_window) {
    const std::string label = make_bridge_token();
    if (label.empty()) return make_error("no random source for the page's host name");
    host = label + ".localhost";
  }
  core->authority = host + ":" + std::to_string(core->port);
  core->origin = "http://" + core->authority;
  const auto stop_parsing = [&core] {
    core->quick_guard.reset();
    core->parse_guard.reset();
    for (std::thread& thread : core->parse_threads) {
      if (thread.joinable()) thread.join();
    }
  };
  for (int i = 0; i < Core::kParseThreads; ++i) {
    boost::asio::io_context& lane = i == 0 ? core->quick_io : core->parse_io;
    if (!start_named_thread(core->parse_threads[i], "quorvane-bridge-parse", [&lane] { lane.run(); })) {
      stop_parsing();
      return make_error("unable to start the bridge's parse threads");
    }
  }
  bridge_detail::accept_next(*core);
  if (!start_named_thread(core->thread, "quorvane-bridge", [c = core.get()] { c->io.run(); })) {
    stop_parsing();
    return make_error("unable to start the bridge thread");
  }
  return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(core)));
}

BridgeServer::BridgeServer(std::shared_ptr<Core> core) : core_(std::move(core)) {}

BridgeServer::~BridgeServer() { stop(std::chrono::milliseconds(500)); }

uint16_t BridgeServer::port() const { return core_->port; }
const std::string& BridgeServer::token() const { return core_->token; }
const std::string& BridgeServer::run_identity() const { return core_->run_identity; }

const std::string& BridgeServer::origin() const { return core_->origin; }

std::string BridgeServer::page_url(std::string_view query) const {
  std::string url = core_->origin + "/index.html";
  url += query;
  url += "#t=";
  url += core_->token;
  return url;
}

void BridgeServer::emit(std::string_view event, std::string payload_json) { broadcast_event(event, payload_json, false); }

void BridgeServer::emit_telemetry(std::string_view event, std::string payload_json) {
  broadcast_event(event, payload_json, true);
}

void BridgeServer::broadcast_event(std::string_view event, std::string_view payload_json, bool telemetry) {
  if (core_->closing.load(std::memory_order_relaxed)) return;
  bridge_detail::Frame frame{std::make_shared<const std::string>(event_frame(event, payload_json)), false, telemetry};
  boost::asio::post(core_->io, [c = core_.get(), frame = std::move(frame)] { c->broadcast(frame); });
}

int BridgeServer::pending_invocations() const { return core_->pending.load(std::memory_order_acquire); }
int BridgeServer::connected_pages() const { return core_->pages.load(std::memory_order_acquire); }
size_t BridgeServer::queued_bytes() const { return core_->queued_bytes.load(std::memory_order_relaxed); }
size_t BridgeServer::queued_bytes_peak() const { return core_->queued_bytes_peak.load(std::memory_order_relaxed); }

void BridgeServer::stop(std::chrono::milliseconds limit) {
  if (!core_->thread.joinable()) return;
  core_->closing.store(true, std::memory_order_relaxed);
  boost::asio::post(core_->io, [c = core_.get()] {
    boost::system::error_code ec;
    c->acceptor.close(ec);
    c->accept_retry.cancel();
    for (const auto& weak : c->sessions) {
      if (auto session = weak.lock()) bridge_detail::close_when_drained(*session);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (core_->pages.load(std::memory_order_relaxed) > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  core_->io.stop();
  core_->thread.join();
  // A message still being parsed is dropped with the connections.
  core_->quick_io.stop();
  core_->parse_io.stop();
  for (std::thread& thread : core_->parse_threads) thread.join();
}

}  // namespace qv
