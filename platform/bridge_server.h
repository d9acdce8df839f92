// The command bridge: a loopback HTTP + WebSocket server that serves the embedded front end
// and carries command invocations, answers and events between the pages and the program.
// It runs its own network thread ("quorvane-bridge"); its public calls are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/asset_table.h"
#include "platform/invocation.h"

namespace qv {

// A page's message is at most this long; a longer one closes its connection with 1009.
inline constexpr size_t kMaxBridgeMessageBytes = 16 * 1024 * 1024;

struct BridgeOptions {
  // 0: the system picks a free port. A fixed port is that port or nothing: another program
  // holding it is an error, never a move to the next one.
  uint16_t port = 0;
  std::string token;  // 32 lower-case hex digits
  std::span<const EmbeddedAsset> assets;
  // This run opens a window of its own on the desktop: the run event says so to every page, and
  // its pages load the plain loopback address. Otherwise (a headless run) the pages load a host
  // name made anew for this run, "<32 random hex digits>.localhost", and the server answers no
  // other: a port is free to any local user while the program is stopped, so only a name nobody
  // can know in advance keeps what an earlier origin holds (a service worker, cached files,
  // storage) away from this run's page and its token.
  bool desktop_window = false;
  // Above this many bytes of answers and events waiting for a page, the page is closed: it is
  // not reading, and they are never dropped. Room for the largest answer (a 256 MiB waveform
  // cache).
  size_t answer_queue_limit_bytes = 320 * 1024 * 1024;
  // The same bound over all pages together: past it, the pages holding the most unsent are
  // closed until it holds again, so several pages that stopped reading cannot hold one cap
  // each. Above the per-page cap, so one page may still wait for the largest answer.
  size_t total_queue_limit_bytes = 512 * 1024 * 1024;
  // A page's own events relayed to the other pages (a stage state, at most 256 KiB each) and
  // not yet sent to them count against it; past this it is closed, not the pages that read
  // slowly. Only its newest event of each name waits at each page, so this takes many pages.
  size_t relay_queue_limit_bytes = 16 * 1024 * 1024;
};

// Called on one of the bridge's parse threads for every command message, in each page's order; the
// handler takes ownership and should hand the invocation on rather than run it there.
using InvocationHandler = std::function<void(std::unique_ptr<Invocation>)>;

namespace bridge_detail {
struct Core;
}

class BridgeServer {
 public:
  // Binds 127.0.0.1 and starts the network thread; an error when no port could be bound or no
  // random host name made.
  static Result<std::unique_ptr<BridgeServer>> start(BridgeOptions options, InvocationHandler handler);
  ~BridgeServer();

  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  uint16_t port() const;
  const std::string& token() const;
  // This run's identity, as the first message of every page connection carries it.
  const std::string& run_identity() const;
  // "http://HOST:PORT", the one origin the server answers: HOST is this run's own
  // "<label>.localhost", or 127.0.0.1 for a run with a desktop window.
  const std::string& origin() const;
  // origin() + "/index.html" + query + "#t=TOKEN".
  std::string page_url(std::string_view query = {}) const;

  // Sends {"event":name,"payload":…} to every connected page, whole and in order with the
  // page's answers and other events, however slowly the page reads.
  void emit(std::string_view event, std::string payload_json);
  // The same for telemetry, the one stream where only the newest frame matters: a page that
  // reads slowly keeps at most one unsent, replaced by each newer one, so it gets current
  // telemetry after its answers and events, never a backlog of old frames; a page that keeps
  // up gets every frame. Nothing else may be sent this way.
  void emit_telemetry(std::string_view event, std::string payload_json);

  // Invocations delivered and not yet answered.
  int pending_invocations() const;
  // Pages connected right now.
  int connected_pages() const;
  // Bytes waiting to go out to the pages (all of them), now and at the most since the start.
  size_t queued_bytes() const;
  size_t queued_bytes_peak() const;

  // Stops taking messages, lets frames already queued go out (at most `limit`), closes every
  // connection and joins the network thread. Called once, from the thread that started it.
  void stop(std::chrono::milliseconds limit);

 private:
  explicit BridgeServer(std::shared_ptr<bridge_detail::Core> core);
  void broadcast_event(std::string_view event, std::string_view payload_json, bool telemetry);
  std::shared_ptr<bridge_detail::Core> core_;
};

}  // namespace qv
