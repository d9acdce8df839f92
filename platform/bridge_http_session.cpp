// One HTTP connection to the bridge (network thread): serves the embedded asset table, answers
// 404 for every other path and 403 to a request for another host, and hands an allowed
// upgrade of /bridge to a page session. Anyone on the machine can open one without the token:
// it carries one request, read within a few seconds of its start, and is one of the few that the
// core admits at a time (Core::admit_unauthenticated). Every answer closes the connection, so
// that no client keeps an idle one that the deadline would close under it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>

#include "platform/bridge_internal.h"

namespace qv::bridge_detail {
namespace {

// How long a connection may take, from its start, to send its request: a page's come at once,
// an idle connection goes.
constexpr auto kUnauthenticatedLifetime = std::chrono::seconds(5);
// How long one answer may take to go out (a slow reader of the front end's script).
constexpr auto kResponseTimeout = std::chrono::seconds(30);

}  // namespace

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(Core& core, tcp::socket socket)
      : core_(core), stream_(std::move(socket)), read_deadline_(std::chrono::steady_clock::now() + kUnauthenticatedLifetime) {}

  void read_request() {
    request_ = {};
    stream_.expires_at(read_deadline_);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->on_request(ec); });
  }

  // Closes the socket now: its descriptor is free at once, and what it was doing ends.
  void close_now() {
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  void on_request(beast::error_code ec) {
    if (ec) return close();
    if (boost::beast::websocket::is_upgrade(request_)) {
      if (std::optional<std::string> reason = core_.refuse_upgrade(request_)) {
        log_line("refused a bridge connection: " + *reason);
        return respond_status(http::status::forbidden, "Forbidden\n");
      }
      stream_.expires_never();
      start_page_session(core_, std::move(stream_), std::move(request_));
      return;
    }
    // Before anything is looked up: another name for this port (127.0.0.1, localhost) serves
    // nothing, so no page can be loaded on an origin that an earlier run also had.
    if (!core_.host_allowed(request_)) {
      return respond_status(http::status::forbidden, "Forbidden: open the address that the Quorvane program printed\n");
    }
    const std::string_view target(request_.target().data(), request_.target().size());
    const std::string_view path = target.substr(0, target.find('?'));
    const EmbeddedAsset* asset = find_asset(core_.assets, path);
    const bool get = request_.method() == http::verb::get;
    const bool head = request_.method() == http::verb::head;
    if (!asset) return respond_status(http::status::not_found, "Not Found\n");
    if (!get && !head) return respond_status(http::status::method_not_allowed, "Method Not Allowed\n");

    Result<std::string> bytes = decompress_asset(*asset);
    if (!bytes) {
      log_line(bytes.error());
      return respond_status(http::status::internal_server_error, "Internal Server Error\n");
    }
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request_.version());
    response->set(http::field::content_type, std::string(asset->content_type));
    response->set(http::field::cache_control, "no-cache");
    response->keep_alive(false);
    if (head) {
      response->content_length(bytes->size());
    } else {
      response->body() = std::move(*bytes);
      response->prepare_payload();
    }
    send(std::move(response));
  }

  void respond_status(http::status status, std::string body) {
    auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->keep_alive(false);
    response->body() = std::move(body);
    response->prepare_payload();
    send(std::move(response));
  }

  void send(std::shared_ptr<http::response<http::string_body>> response) {
    stream_.expires_after(kResponseTimeout);
    // A HEAD answer carries the length of the body it leaves out.
    auto serializer = std::make_shared<http::response_serializer<http::string_body>>(*response);
    if (request_.method() == http::verb::head) serializer->split(true);
    auto done = [self = shared_from_this(), response, serializer](beast::error_code, size_t) { self->close(); };
    if (request_.method() == http::verb::head) {
      http::async_write_header(stream_, *serializer, std::move(done));
    } else {
      http::async_write(stream_, *serializer, std::move(done));
    }
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  Core& core_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  Request request_;
  const std::chrono::steady_clock::time_point read_deadline_;
};

void start_http_session(Core& core, tcp::socket socket) {
  // Answers and events are small frames that should leave at once.
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  auto session = std::make_shared<HttpSession>(core, std::move(socket));
  core.admit_unauthenticated(session);
  session->read_request();
}

void close_http_session(HttpSession& session) { session.close_now(); }

}  // namespace qv::bridge_detail
