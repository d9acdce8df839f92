// A test client of the command bridge: plain HTTP requests and a WebSocket page connection
// (Boost.Beast), each step bounded by a timeout so that a broken server fails a test instead of
// hanging it. Used from one test thread.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace qv::test {

namespace bridge_client_detail {
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
}  // namespace bridge_client_detail

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string content_type;
  std::string content_length;
  std::string body;
};

// One request on a fresh connection to 127.0.0.1:port; `host` replaces the Host header's
// "127.0.0.1:port".
inline HttpReply http_request(uint16_t port, const std::string& target,
                              boost::beast::http::verb method = boost::beast::http::verb::get,
                              const std::string& host = "") {
  using namespace bridge_client_detail;
  asio::io_context io;
  beast::tcp_stream stream(io);
  HttpReply reply;
  http::request<http::empty_body> request(method, target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  if (method == http::verb::head) parser.skip(true);
  beast::flat_buffer buffer;
  stream.expires_after(std::chrono::seconds(10));
  stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, request, [&](beast::error_code ec2, size_t) {
      if (ec2) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec3, size_t) {
        if (ec3) return;
        const auto& response = parser.get();
        reply.status = static_cast<int>(response.result_int());
        reply.content_type = std::string(response[http::field::content_type]);
        reply.content_length = std::string(response[http::field::content_length]);
        reply.body = response.body();
      });
    });
  });
  io.run();
  return reply;
}

class BridgeClient {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  // Opens a page connection. On a refusal answers null and sets `refused_status` to the HTTP
  // status the server answered (0 when there was no answer at all).
  static std::unique_ptr<BridgeClient> connect(uint16_t port, const std::string& target, const std::string& host,
                                               const std::optional<std::string>& origin, int* refused_status = nullptr) {
    using namespace bridge_client_detail;
    auto client = std::unique_ptr<BridgeClient>(new BridgeClient());
    websocket::response_type response;
    bool accepted = false;
    auto& ws = client->ws_;
    if (origin) {
      ws.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& request) { request.set(http::field::origin, *origin); }));
    }
    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(10));
    beast::get_lowest_layer(ws).async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
          if (ec) return;
          ws.async_handshake(response, host, target, [&](beast::error_code ec2) { accepted = !ec2; });
        });
    client->io_.run();
    client->io_.restart();
    if (!accepted) {
      if (refused_status) *refused_status = static_cast<int>(response.result_int());
      return nullptr;
    }
    beast::get_lowest_layer(ws).expires_never();
    return client;
  }

  // False when the connection failed while sending.
  bool send_text(const std::string& text) {
    ws_.text(true);
    boost::beast::error_code ec;
    ws_.write(boost::asio::buffer(text), ec);
    return !ec;
  }

  // The code of the close frame the server sent (0 before one arrived).
  int close_code() const { return static_cast<int>(ws_.reason().code); }

  // The next message, or nothing when none came within `timeout`.
  std::optional<Message> read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    using namespace bridge_client_detail;
    std::optional<Message> message;
    bool done = false;
    ws_.async_read(buffer_, [&](beast::error_code ec, size_t) {
      done = true;
      if (ec) return;
      message = Message{ws_.got_binary(), beast::buffers_to_string(buffer_.data())};
      buffer_.consume(buffer_.size());
    });
    io_.run_for(timeout);
    if (!done) {
      // Ends the read by closing the socket; the connection is unusable after this.
      beast::error_code ignored;
      beast::get_lowest_layer(ws_).socket().close(ignored);
      io_.run_for(std::chrono::seconds(1));
    }
    io_.restart();
    return message;
  }

 private:
  BridgeClient() : ws_(io_) { ws_.read_message_max(0); }

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace qv::test
