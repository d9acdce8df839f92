// A test client of the command bridge: plain HTTP requests and a WebSocket page connection,
// each step bounded by a timeout so that a broken server fails a test instead of hanging it.
// Used from one test thread. Built once (bridge_client.cpp): Boost.Beast stays out of the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::test {

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string content_type;
  std::string content_length;
  std::string body;
};

enum class HttpMethod { Get, Head, Post };

// One request on a fresh connection to 127.0.0.1:port; `host` replaces the Host header's
// "127.0.0.1:port".
HttpReply http_request(uint16_t port, const std::string& target, HttpMethod method = HttpMethod::Get,
                       const std::string& host = "");

class BridgeClient {
 public:
  struct Message {
    bool binary = false;
    std::string data;
  };

  // Opens a page connection and reads its first message, the run's identity (first_message()),
  // so that read() starts with what follows it. On a refusal answers null and sets
  // `refused_status` to the HTTP status the server answered (0 when there was no answer at all).
  static std::unique_ptr<BridgeClient> connect(uint16_t port, const std::string& target, const std::string& host,
                                               const std::optional<std::string>& origin, int* refused_status = nullptr);
  ~BridgeClient();

  // The connection's first message, as connect read it; nothing when none came.
  const std::optional<Message>& first_message() const { return first_; }

  // False when the connection failed while sending.
  bool send_text(const std::string& text);

  // The code of the close frame the server sent (0 before one arrived).
  int close_code() const;

  // The next message, or nothing when none came within `timeout`. The default only ends a wait for
  // a message that never comes; a test that expects silence names its own short wait.
  std::optional<Message> read(std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  struct Impl;
  BridgeClient();
  std::unique_ptr<Impl> impl_;
  std::optional<Message> first_;
};

}  // namespace qv::test
