// A small HTTP/1.1 server on 127.0.0.1 for download tests: each request is answered by the
// test's handler and the connection closed. Replies are written byte by byte as the handler
// shapes them, so a test can leave out the length, cut a body short or send it slowly.
// The server runs one thread of its own; the handler is called on it.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::test {

struct HttpRequestSeen {
  std::string target;
  std::optional<std::string> range;  // the Range header, when sent
};

struct ServedReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;  // a Content-Length of the body's size (unless a header names one)
  // The body goes out in these pieces with a pause before each piece after the first.
  std::vector<size_t> pieces;
  std::chrono::milliseconds pause{0};
  // After its pieces, the body is sent again and again until the client hangs up.
  bool endless = false;
};

class HttpTestServer {
 public:
  using Handler = std::function<ServedReply(const HttpRequestSeen&)>;

  explicit HttpTestServer(Handler handler) : handler_(std::move(handler)) {
    namespace asio = boost::asio;
    acceptor_.open(asio::ip::tcp::v4());
    acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpTestServer() {
    stopping_ = true;
    // Wake the blocking accept with one last connection.
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket poke(io_);
    poke.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
    thread_.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  std::vector<HttpRequestSeen> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  static const char* reason(unsigned status) {
    switch (status) {
      case 200: return "OK";
      case 206: return "Partial Content";
      case 302: return "Found";
      case 404: return "Not Found";
      case 416: return "Range Not Satisfiable";
      case 500: return "Internal Server Error";
      default: return "Status";
    }
  }

  // A long pause between pieces ends early when the server is being destroyed.
  void pause(std::chrono::milliseconds length) const {
    const auto until = std::chrono::steady_clock::now() + length;
    while (!stopping_ && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(10), until - std::chrono::steady_clock::now()));
    }
  }

  void serve() {
    namespace asio = boost::asio;
    namespace http = boost::beast::http;
    while (!stopping_) {
      asio::ip::tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) break;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, ec);
      if (ec) continue;
      HttpRequestSeen seen{std::string(request.target())};
      if (auto it = request.find(http::field::range); it != request.end()) seen.range = std::string(it->value());
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
      }
      const ServedReply reply = handler_(seen);
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
      bool has_length = false;
      for (const auto& [name, value] : reply.headers) {
        head += name + ": " + value + "\r\n";
        if (name == "Content-Length" || name == "content-length") has_length = true;
      }
      if (reply.send_length && !has_length) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
      head += "Connection: close\r\n\r\n";
      asio::write(socket, asio::buffer(head), ec);
      std::vector<size_t> pieces = reply.pieces.empty() ? std::vector<size_t>{reply.body.size()} : reply.pieces;
      size_t at = 0;
      for (size_t i = 0; i < pieces.size() && !ec && at < reply.body.size() && !stopping_; ++i) {
        if (i > 0) pause(reply.pause);
        const size_t n = std::min(pieces[i], reply.body.size() - at);
        asio::write(socket, asio::buffer(reply.body.data() + at, n), ec);
        at += n;
      }
      while (reply.endless && !ec && !stopping_ && !reply.body.empty()) {
        asio::write(socket, asio::buffer(reply.body), ec);
      }
      socket.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    }
  }

  Handler handler_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  unsigned short port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<HttpRequestSeen> requests_;
  std::thread thread_;
};

}  // namespace qv::test
