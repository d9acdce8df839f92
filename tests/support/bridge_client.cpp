// The bridge test client on Boost.Beast. Test thread.
#include "bridge_client.h"

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace qv::test {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

}  // namespace

// Gives tests blocking calls over Beast's asynchronous ones: an operation is queued on a private
// io_context, which is then run until the work ends or time is up. http_request keeps all of this
// in locals, while BridgeClient holds its context, socket and buffer here from connect through
// later reads. A context that has run out of work stays stopped, so connect and read restart it
// for the next call. Member order matters, as ws is built on io and must be destroyed before it. A
// message limit of 0 lifts Beast's size cap.
struct BridgeClient::Impl {
  Impl() : ws(io) { ws.read_message_max(0); }
  asio::io_context io;
  websocket::stream<beast::tcp_stream> ws;
  beast::flat_buffer buffer;
};

// The three steps are nested handlers, and an error in one starts no further step. The reply is
// filled only after a complete read, so a failure at any point leaves status at 0.
HttpReply http_request(uint16_t port, const std::string& target, HttpMethod method_kind, const std::string& host) {
  const http::verb method = method_kind == HttpMethod::Head   ? http::verb::head
                            : method_kind == HttpMethod::Post ? http::verb::post
                                                              : http::verb::get;
  asio::io_context io;
  beast::tcp_stream stream(io);
  HttpReply reply;
  http::request<http::empty_body> request(method, target, 11);
  request.set(http::field::host, host.empty() ? "127.0.0.1:" + std::to_string(port) : host);
  http::response_parser<http::string_body> parser;
  // Raises the parser's default body limit, which would turn a larger answer into a read error.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD answer may announce a Content-Length but carries no body; without this the parser would
  // wait for bytes that never come.
  if (method == http::verb::head) parser.skip(true);
  beast::flat_buffer buffer;
  // Set once, so connecting, writing and reading share these ten seconds.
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
  // Returns once no handler is pending, which is why the handlers can hold references to the
  // locals above.
  io.run();
  return reply;
}

BridgeClient::BridgeClient() : impl_(std::make_unique<Impl>()) {}
BridgeClient::~BridgeClient() = default;

std::unique_ptr<BridgeClient> BridgeClient::connect(uint16_t port, const std::string& target, const std::string& host,
                                                 const std::optional<std::string>& origin, int* refused_status) {
  auto client = std::unique_ptr<BridgeClient>(new BridgeClient());
  websocket::response_type response;
  bool accepted = false;
  auto& ws = client->impl_->ws;
  // Has to be set before the handshake, since the decorator edits the upgrade request as it is
  // built.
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
  client->impl_->io.run();
  client->impl_->io.restart();
  if (!accepted) {
    if (refused_status) *refused_status = static_cast<int>(response.result_int());
    return nullptr;
  }
  // Lifts the connection deadline, which would otherwise cut off later reads; read brings its own
  // limit.
  beast::get_lowest_layer(ws).expires_never();
  // Silence here does not fail the connect: the client is still returned, with first_ empty.
  client->first_ = client->read(std::chrono::seconds(10));
  return client;
}

bool BridgeClient::send_text(const std::string& text) {
  impl_->ws.text(true);
  beast::error_code ec;
  impl_->ws.write(asio::buffer(text), ec);
  return !ec;
}

// Beast records the reason while a read processes the close frame, so a read must have met that
// frame first.
int BridgeClient::close_code() const { return static_cast<int>(impl_->ws.reason().code); }

// An empty result means either a timeout or a failed or closed connection; done tells the two
// apart inside.
std::optional<BridgeClient::Message> BridgeClient::read(std::chrono::milliseconds timeout) {
  auto& ws = impl_->ws;
  auto& buffer = impl_->buffer;
  auto& io = impl_->io;
  std::optional<Message> message;
  bool done = false;
  ws.async_read(buffer, [&](beast::error_code ec, size_t) {
    done = true;
    if (ec) return;
    message = Message{ws.got_binary(), beast::buffers_to_string(buffer.data())};
    // Beast appends to the buffer, so without this the next message would begin with the text of
    // this one.
    buffer.consume(buffer.size());
  });
  io.run_for(timeout);
  if (!done) {
    // Ends the read by closing the socket; the connection is unusable after this.
    beast::error_code ignored;
    beast::get_lowest_layer(ws).socket().close(ignored);
    // Lets the aborted read call its handler now, while the locals it refers to still exist.
    io.run_for(std::chrono::seconds(1));
  }
  io.restart();
  return message;
}

}  // namespace qv::test
