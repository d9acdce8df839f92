// One page connected to the bridge over a WebSocket (network thread): reads its messages and
// hands them to the parse thread, and writes answers and events one frame at a time in order,
// dropping events (never answers) while the page does not read.
#include <boost/asio/post.hpp>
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
    if (open_) core_.pages.fetch_sub(1, std::memory_order_release);
  }

  void accept(Request request) {
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Beast closes a connection whose message passes this with 1009 (message too big).
    ws_.read_message_max(kMaxBridgeMessageBytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void send(const Frame& frame) {
    if (closing_) return;
    const size_t size = frame.data->size();
    if (frame.event && queued_bytes_ > core_.event_queue_limit_bytes) return;
    if (!frame.event && queued_bytes_ + size > core_.answer_queue_limit_bytes) {
      log_line("closed a page that stopped reading its answers");
      return drop_connection();
    }
    queue_.push_back(frame);
    queued_bytes_ += size;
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
    if (ws_.got_text() && !core_.closing.load(std::memory_order_relaxed)) {
      const auto data = buffer_.data();
      auto text = std::make_shared<std::string>(static_cast<const char*>(data.data()), data.size());
      parsing_bytes_ += text->size();
      boost::asio::post(core_.parse_io, [self = shared_from_this(), text]() mutable { self->parse(std::move(text)); });
    }
    buffer_.consume(buffer_.size());
    // A large message's buffer is not kept for the small ones that follow.
    if (buffer_.capacity() > 64 * 1024) buffer_.shrink_to_fit();
    // One message's worth of text at most waits for the parse thread; reading resumes as
    // it is taken, so a page that sends faster than it is parsed waits in its socket.
    if (parsing_bytes_ < kMaxBridgeMessageBytes) read_next();
    else reading_paused_ = true;
  }

  // Parse thread.
  void parse(std::shared_ptr<std::string> text) {
    const size_t size = text->size();
    if (!core_.closing.load(std::memory_order_relaxed)) handle_text(*text);
    text.reset();
    boost::asio::post(core_.io, [self = shared_from_this(), size] { self->parsed(size); });
  }

  void parsed(size_t size) {
    parsing_bytes_ -= size;
    if (reading_paused_ && parsing_bytes_ < kMaxBridgeMessageBytes && !closing_) {
      reading_paused_ = false;
      read_next();
    }
  }

  // Parse thread: answers and relayed events go back to the network thread.
  void handle_text(const std::string& text) {
    PageMessage message = read_page_message(text);
    if (auto* call = std::get_if<PageCall>(&message)) return deliver(std::move(*call));
    if (auto* emit = std::get_if<PageEmit>(&message)) {
      if (!is_relayed_page_event(emit->event)) return log_line("a page emitted " + emit->event + "; not relayed");
      Frame frame{std::make_shared<const std::string>(event_frame(emit->event, emit->payload_json)), false, true};
      boost::asio::post(core_.io, [c = &core_, frame = std::move(frame)] { c->broadcast(frame); });
      return;
    }
    const auto& bad = std::get<BadPageMessage>(message);
    log_line("ignored a message: " + bad.reason);
    if (bad.id) post_answer(core_, weak_from_this(), *bad.id, CommandAnswer::error(bad.reason));
  }

  // Parse thread.
  void deliver(PageCall call) {
    core_.pending.fetch_add(1, std::memory_order_relaxed);
    // The answer may come from any thread; it is framed there and queued on the network thread.
    Reply reply([core = core_.shared_from_this(), weak = weak_from_this(), id = call.id](CommandAnswer answer) {
      post_answer(*core, weak, id, std::move(answer));
      core->pending.fetch_sub(1, std::memory_order_release);
    });
    core_.handler(std::make_unique<Invocation>(Invocation{std::move(call.command), std::move(call.args), std::move(reply)}));
  }

  static void post_answer(Core& core, std::weak_ptr<PageSession> weak, uint64_t id, CommandAnswer answer) {
    Frame frame;
    frame.binary = answer.kind == CommandAnswer::Kind::Bytes;
    frame.data = std::make_shared<const std::string>(frame.binary ? answer_binary_frame(id, answer.body)
                                                                  : answer_text_frame(id, answer));
    boost::asio::post(core.io, [weak = std::move(weak), frame = std::move(frame)] {
      if (auto session = weak.lock()) session->send(frame);
    });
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
      self->queued_bytes_ -= self->queue_.front().data->size();
      self->queue_.pop_front();
      if (ec) {
        self->closing_ = true;
        self->writing_ = false;
        self->clear_queue();
        return;
      }
      self->write_next();
    });
  }

  // Ends the connection at once: the write in progress fails, and the session with its queue
  // goes once its last handler has run.
  void drop_connection() {
    closing_ = true;
    clear_queue();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  void clear_queue() {
    // The frame being written stays until its write completes.
    while (queue_.size() > (writing_ ? 1u : 0u)) {
      queued_bytes_ -= queue_.back().data->size();
      queue_.pop_back();
    }
  }

  Core& core_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  std::deque<Frame> queue_;
  size_t queued_bytes_ = 0;
  size_t parsing_bytes_ = 0;
  bool reading_paused_ = false;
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
