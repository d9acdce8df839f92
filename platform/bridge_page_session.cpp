// One page connected to the bridge over a WebSocket (network thread): reads its messages and
// hands them to the parse threads one at a time, in order, and writes answers and events one
// frame at a time in order. Nothing but telemetry is dropped: a page that reads slowly keeps one
// unsent telemetry frame, replaced by each newer one, and is closed once its other unsent frames
// pass the answer cap, or once all pages' unsent frames pass the total cap and it holds the most
// of them. A page that acknowledges telemetry (kTelemetryAck) has at most one telemetry frame on
// its way at a time. Another page's events relayed to this one are bounded in size, only the
// newest of each sender and event waits, and their bytes count against their sender, which is
// the page closed when they pile up.
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/multi_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <deque>

#include "platform/bridge_internal.h"
#include "platform/bridge_messages.h"

namespace qv::bridge_detail {

namespace websocket = boost::beast::websocket;

// A page whose socket's send queue holds more than this is reading slowly: on loopback the
// queue stays empty while the page's own receive buffer has room. Its telemetry is then held
// back and kept to the newest frame: the kernel's send buffer (megabytes once tuned) is out of
// reach of that, and would keep seconds of old telemetry for the page, with every answer and
// event behind it. Answers and events are never held back.
constexpr int kSlowPageBacklogBytes = 16 * 1024;
constexpr auto kTelemetryHoldRetry = std::chrono::milliseconds(10);

class PageSession : public std::enable_shared_from_this<PageSession> {
  // A message as it is read: blocks of what each read brought, never one block grown and
  // copied as the message grows.
  using Message = beast::multi_buffer;

 public:
  PageSession(Core& core, beast::tcp_stream stream)
      : core_(core), ws_(std::move(stream)), id_(++core.last_page_id), hold_timer_(core.io) {}
  ~PageSession() {
    for (const Frame& frame : queue_) {
      if (frame.relay) frame.relay->queued_bytes -= frame.data->size();
    }
    core_.remove_queued(queued_bytes_ + relay_bytes_ + telemetry_bytes_ + (in_flight_ ? in_flight_->data->size() : 0));
    if (open_) core_.pages.fetch_sub(1, std::memory_order_release);
  }

  void accept(Request request) {
    relay_source_->sender = weak_from_this();
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    // Beast closes a connection whose message passes this with 1009 (message too big).
    ws_.read_message_max(kMaxBridgeMessageBytes);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void send(const Frame& frame) {
    if (closing_) return;
    const size_t size = frame.data->size();
    if (frame.telemetry) {
      // A page that keeps up gets every frame: those waiting here are only the ones that came
      // while the network thread was behind (the frames' bytes are shared by all pages).
      telemetry_.push_back(frame);
      telemetry_bytes_ += size;
      core_.add_queued(size);
      if (telemetry_.size() > 1 && (awaiting_ack() || socket_backlog() > kSlowPageBacklogBytes)) keep_newest_telemetry();
    } else if (frame.relay) {
      if (!queue_relayed(frame)) return;
    } else {
      if (queued_bytes_ + size > core_.answer_queue_limit_bytes) {
        log_line("closed a page that stopped reading its answers");
        return drop_connection();
      }
      if (!core_.make_room(size, *this)) return;
      queue_.push_back(frame);
      queued_bytes_ += size;
      core_.add_queued(size);
    }
    if (!in_flight_) write_next();
  }

  size_t unsent_bytes() const { return closing_ ? 0 : queued_bytes_ + relay_source_->queued_bytes; }

  // Another page's event: it replaces the same sender's unsent one of that name, and counts
  // against the sender. False when it is not queued.
  bool queue_relayed(const Frame& frame) {
    RelaySource& source = *frame.relay;
    if (source.withdrawn) return false;
    const size_t size = frame.data->size();
    const auto older = std::find_if(queue_.begin(), queue_.end(), [&](const Frame& f) {
      return f.relay == frame.relay && f.relay_event == frame.relay_event;
    });
    if (older != queue_.end()) {
      forget_relayed(*older);
      core_.remove_queued(older->data->size());
      queue_.erase(older);
    }
    if (source.queued_bytes + size > core_.relay_queue_limit_bytes) {
      log_line("closed a page whose relayed events waiting at other pages passed their cap");
      if (std::shared_ptr<PageSession> sender = source.sender.lock()) sender->drop_connection();
      return false;
    }
    // The total cap may close the sender itself, whose event then goes nowhere.
    if (!core_.make_room(size, *this) || source.withdrawn) return false;
    queue_.push_back(frame);
    source.queued_bytes += size;
    relay_bytes_ += size;
    core_.add_queued(size);
    return true;
  }

  // Takes the sender's relayed events out of this page's queue (the frame being written goes on).
  void withdraw_relays(const std::shared_ptr<RelaySource>& source) {
    std::erase_if(queue_, [&](const Frame& f) {
      if (f.relay != source) return false;
      forget_relayed(f);
      core_.remove_queued(f.data->size());
      return true;
    });
  }

  void close_when_drained() {
    close_requested_ = true;
    if (!in_flight_) write_next();
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    core_.pages.fetch_add(1, std::memory_order_relaxed);
    // The run's identity goes first: nothing reaches this page before it is among the pages.
    send(Frame{std::make_shared<const std::string>(run_frame(core_.run_identity, core_.desktop_window))});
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
    // The message is handed on as it was read, in the blocks it arrived in: this thread never
    // copies or gathers megabytes (fresh memory is slow to touch, and every page waits on it).
    auto message = std::make_shared<Message>(std::move(buffer_));
    buffer_ = Message();
    const size_t size = message->size();
    if (ws_.got_text() && size == kTelemetryAck.size() && beast::buffers_to_string(message->data()) == kTelemetryAck) {
      telemetry_ack();
    } else if (ws_.got_text() && !core_.closing.load(std::memory_order_relaxed)) {
      parsing_bytes_ += size;
      to_parse_.push_back(std::move(message));
      if (!parsing_) parse_next();
    }
    // One message's worth of text at most waits for the parse threads; reading resumes as
    // it is taken, so a page that sends faster than it is parsed waits in its socket.
    if (parsing_bytes_ < kMaxBridgeMessageBytes) read_next();
    else reading_paused_ = true;
  }

  // Hands the page's next message to its parse thread: the quick one for a small message.
  void parse_next() {
    if (to_parse_.empty()) return;
    std::shared_ptr<Message> message = std::move(to_parse_.front());
    to_parse_.pop_front();
    parsing_ = true;
    asio::io_context& lane = message->size() <= Core::kQuickParseBytes ? core_.quick_io : core_.parse_io;
    boost::asio::post(lane, [self = shared_from_this(), message = std::move(message)]() mutable {
      self->parse(std::move(message));
    });
  }

  // Parse thread: gathers the message's blocks into one text, then reads it.
  void parse(std::shared_ptr<Message> message) {
    const size_t size = message->size();
    if (!core_.closing.load(std::memory_order_relaxed)) {
      std::string text = beast::buffers_to_string(message->data());
      message.reset();
      handle_text(text);
    }
    message.reset();
    boost::asio::post(core_.io, [self = shared_from_this(), size] { self->parsed(size); });
  }

  // The page has read one more telemetry frame: from now on it gets one at a time. Each
  // acknowledgement answers one frame. The frames sent before the first one came back are each
  // acknowledged too, and were each such acknowledgement to send a frame, the page would keep
  // that many on their way for good: a busy page then reads several before it acknowledges any.
  void telemetry_ack() {
    acks_telemetry_ = true;
    if (telemetry_unacked_ > 0) --telemetry_unacked_;
    if (!in_flight_ && !closing_) write_next();
  }

  bool awaiting_ack() const { return acks_telemetry_ && telemetry_unacked_ > 0; }

  void parsed(size_t size) {
    parsing_bytes_ -= size;
    parsing_ = false;
    parse_next();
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
      if (emit->payload_json.size() > Core::kMaxRelayedEventBytes) {
        return log_line("a page emitted " + emit->event + " of " + std::to_string(emit->payload_json.size()) +
                        " bytes; not relayed (at most " + std::to_string(Core::kMaxRelayedEventBytes) + ")");
      }
      Frame frame{std::make_shared<const std::string>(event_frame(emit->event, emit->payload_json)), false, false,
                  relay_source_, emit->event};
      boost::asio::post(core_.io, [c = &core_, frame = std::move(frame)] { c->relay(frame); });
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
    core_.handler(
        std::make_unique<Invocation>(Invocation{std::move(call.command), std::move(call.args), std::move(reply), id_}));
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

  // Answers and events go first, in order; the telemetry frame waits until none is unsent, so
  // a page catching up receives them before a telemetry frame that is current when it is sent.
  void write_next() {
    if (!queue_.empty()) {
      in_flight_ = std::move(queue_.front());
      queue_.pop_front();
      if (in_flight_->relay) {
        forget_relayed(*in_flight_);
      } else {
        queued_bytes_ -= in_flight_->data->size();
      }
    } else if (close_requested_) {
      if (!closing_) {
        closing_ = true;
        ws_.async_close(websocket::close_code::going_away, [self = shared_from_this()](beast::error_code) {});
      }
      return;
    } else if (!telemetry_.empty() && !awaiting_ack() && socket_backlog() <= kSlowPageBacklogBytes) {
      in_flight_ = std::move(telemetry_.front());
      telemetry_.pop_front();
      telemetry_bytes_ -= in_flight_->data->size();
      ++telemetry_unacked_;
    } else if (awaiting_ack()) {
      // The acknowledgement sends the next frame.
      keep_newest_telemetry();
      return;
    } else {
      if (!telemetry_.empty()) hold_telemetry();
      return;
    }
    ws_.binary(in_flight_->binary);
    ws_.async_write(boost::asio::buffer(*in_flight_->data), [self = shared_from_this()](beast::error_code ec, size_t) {
      self->core_.remove_queued(self->in_flight_->data->size());
      self->in_flight_.reset();
      if (ec) {
        self->closing_ = true;
        self->clear_queue();
        return;
      }
      self->write_next();
    });
  }

  // Bytes the kernel holds in the socket's send queue, not yet taken by the page.
  int socket_backlog() {
    int bytes = 0;
    if (::ioctl(beast::get_lowest_layer(ws_).socket().native_handle(), SIOCOUTQ, &bytes) != 0) return 0;
    return bytes;
  }

  // Only the newest state matters to a page that reads slowly: older unsent ones are worth
  // nothing to it.
  void keep_newest_telemetry() {
    while (telemetry_.size() > 1) {
      telemetry_bytes_ -= telemetry_.front().data->size();
      core_.remove_queued(telemetry_.front().data->size());
      telemetry_.pop_front();
    }
  }

  // Tries the held frame again shortly: the next telemetry frame would too, but the stream may
  // have stopped.
  void hold_telemetry() {
    keep_newest_telemetry();
    if (hold_pending_) return;
    hold_pending_ = true;
    hold_timer_.expires_after(kTelemetryHoldRetry);
    hold_timer_.async_wait([self = shared_from_this()](beast::error_code) {
      self->hold_pending_ = false;
      if (!self->in_flight_ && !self->closing_) self->write_next();
    });
  }

  // Ends the connection at once: the write in progress fails, and the session with its queue
  // goes once its last handler has run.
 public:
  void drop_connection() {
    closing_ = true;
    clear_queue();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    // Its events waiting at other pages go with it: they counted against it.
    relay_source_->withdrawn = true;
    core_.withdraw_relays(relay_source_);
  }

 private:
  // A relayed frame leaves this page's queue: it no longer counts against its sender.
  void forget_relayed(const Frame& frame) {
    frame.relay->queued_bytes -= frame.data->size();
    relay_bytes_ -= frame.data->size();
  }

  // The frame being written stays until its write completes.
  void clear_queue() {
    size_t relayed = 0;
    for (const Frame& frame : queue_) {
      if (!frame.relay) continue;
      relayed += frame.data->size();
      forget_relayed(frame);
    }
    core_.remove_queued(queued_bytes_ + relayed + telemetry_bytes_);
    queue_.clear();
    queued_bytes_ = 0;
    relay_bytes_ = 0;
    telemetry_.clear();
    telemetry_bytes_ = 0;
  }

  Core& core_;
  websocket::stream<beast::tcp_stream> ws_;
  Message buffer_;
  std::deque<Frame> queue_;  // unsent answers and events, and other pages' relayed events
  size_t queued_bytes_ = 0;  // of queue_'s own answers and events
  size_t relay_bytes_ = 0;   // of queue_'s relayed events (counted against their senders)
  // This page's own relayed events, as they wait at other pages.
  std::shared_ptr<RelaySource> relay_source_ = std::make_shared<RelaySource>();
  const uint64_t id_;  // the source of its invocations
  // Unsent telemetry: one frame once the page reads slowly, a few while the network thread
  // catches up with a page that keeps up.
  std::deque<Frame> telemetry_;
  size_t telemetry_bytes_ = 0;
  std::optional<Frame> in_flight_;  // the frame being written
  boost::asio::steady_timer hold_timer_;
  bool hold_pending_ = false;
  std::deque<std::shared_ptr<Message>> to_parse_;  // messages read, waiting for their parse
  bool parsing_ = false;                               // one of this page's messages is in parse
  size_t parsing_bytes_ = 0;                           // of to_parse_ and the message in parse
  bool reading_paused_ = false;
  bool acks_telemetry_ = false;     // the page has acknowledged a telemetry frame
  size_t telemetry_unacked_ = 0;     // telemetry frames sent that the page has not acknowledged
  bool open_ = false;
  bool close_requested_ = false;
  bool closing_ = false;
};

void start_page_session(Core& core, beast::tcp_stream stream, Request request) {
  std::make_shared<PageSession>(core, std::move(stream))->accept(std::move(request));
}

void send_to(PageSession& session, const Frame& frame) { session.send(frame); }
void close_when_drained(PageSession& session) { session.close_when_drained(); }
size_t unsent_bytes(const PageSession& session) { return session.unsent_bytes(); }
void drop_connection(PageSession& session) { session.drop_connection(); }
void withdraw_relays_from(PageSession& session, const std::shared_ptr<RelaySource>& source) {
  session.withdraw_relays(source);
}

}  // namespace qv::bridge_detail
