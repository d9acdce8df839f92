// One page connected to the bridge over a WebSocket (network thread): reads its command
// messages and event emits, and writes answers and events one frame at a time in order.
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>

#include "platform/bridge_internal.h"
#include "platform/bridge_messages.h"

namespace qv::bridge_detail {

namespace websocket = boost::beast::websocket;

class PageSession : public std::enable_shared_from_this<PageSession> {
 public:
  PageSession(Core& core, beast::tcp_stream stream) : core_(core), ws_(std::move(stream)) {}
  ~PageSession() {
    if (open_) core_.pages.fetch_sub(1, std::memory_order_relaxed);
  }

  void accept(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.read_message_max(64 * 1024 * 1024);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void send(const Frame& frame) {
    if (closing_) return;
    queue_.push_back(frame);
    if (!writing_) write_next();
  }

  void close_when_drained() {
    close_requested_ = true;
    if (!writing_) write_next();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    core_.pages.fetch_add(1, std::memory_order_relaxed);
    core_.sessions.push_back(weak_from_this());
    // A stop that began during the handshake found no session to close: close this one now.
    if (core_.closing.load(std::memory_order_relaxed)) return close_when_drained();
    read_next();
  }

  void read_next() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      closing_ = true;
      return;
    }
    if (ws_.got_text()) handle_text(beast::buffers_to_string(buffer_.data()));
    buffer_.consume(buffer_.size());
    read_next();
  }

  void handle_text(const std::string& text) {
    if (core_.closing.load(std::memory_order_relaxed)) return;
    PageMessage message = read_page_message(text);
    if (auto* call = std::get_if<PageCall>(&message)) return deliver(std::move(*call));
    if (auto* emit = std::get_if<PageEmit>(&message)) {
      if (!is_relayed_page_event(emit->event)) return log_line("a page emitted " + emit->event + "; not relayed");
      return core_.broadcast({std::make_shared<const std::string>(event_frame(emit->event, emit->payload_json)), false});
    }
    const auto& bad = std::get<BadPageMessage>(message);
    log_line("ignored a message: " + bad.reason);
    if (bad.id) send({std::make_shared<const std::string>(answer_text_frame(*bad.id, CommandAnswer::error(bad.reason))), false});
  }

  void deliver(PageCall call) {
    core_.pending.fetch_add(1, std::memory_order_relaxed);
    // The answer may come from any thread; it is framed there and queued here.
    Reply reply([core = core_.shared_from_this(), weak = weak_from_this(), id = call.id](CommandAnswer answer) {
      Frame frame;
      frame.binary = answer.kind == CommandAnswer::Kind::Bytes;
      frame.data = std::make_shared<const std::string>(frame.binary ? answer_binary_frame(id, answer.body)
                                                                    : answer_text_frame(id, answer));
      boost::asio::post(core->io, [weak, frame = std::move(frame)] {
        if (auto session = weak.lock()) session->send(frame);
      });
      core->pending.fetch_sub(1, std::memory_order_relaxed);
    });
    core_.handler(std::make_unique<Invocation>(Invocation{std::move(call.command), std::move(call.args), std::move(reply)}));
  }

  void write_next() {
    if (queue_.empty()) {
      writing_ = false;
      if (close_requested_ && !closing_) {
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    }
    writing_ = true;
    ws_.binary(queue_.front().binary);
    ws_.async_write(boost::asio::buffer(*queue_.front().data), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->queue_.pop_front();
      if (ec) {
        self->closing_ = true;
        self->queue_.clear();
        self->writing_ = false;
        return;
      }
      self->write_next();
    });
  }

  Core& core_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Frame> queue_;
  bool open_ = false;
  bool writing_ = false;
  bool close_requested_ = false;
  bool closing_ = false;
};

void start_page_session(Core& core, beast::tcp_stream stream, Request request) {
  std::make_shared<PageSession>(core, std::move(stream))->accept(std::move(request));
}

void send_to(PageSession& session, const Frame& frame) { session.send(frame); }
void close_when_drained(PageSession& session) { session.close_when_drained(); }

}  // namespace qv::bridge_detail
