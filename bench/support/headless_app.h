// The headless program inside a benchmark: built on its own data folder, and pages that speak to
// its bridge over a real WebSocket, as a browser's would.
#pragma once

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/application.h"
#include "platform/asio_event_loop.h"
#include "platform/headless_window_host.h"

namespace qv::bench {

using BenchPage = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

inline Result<std::unique_ptr<Application>> build_headless_app(const std::filesystem::path& data) {
  auto env = [data](std::string_view name) -> std::optional<std::string> {
    if (name == "LOCALAPPDATA") return data.string();
    return std::nullopt;
  };
  return Application::build(build_app_context(), 0, env, std::make_unique<AsioEventLoop>(),
                            std::make_unique<HeadlessWindowHost>());
}

inline void open_bench_page(BenchPage& ws, Application& app) {
  namespace asio = boost::asio;
  ws.next_layer().connect({asio::ip::make_address("127.0.0.1"), app.bridge().port()});
  ws.next_layer().set_option(asio::ip::tcp::no_delay(true));
  ws.handshake(app.bridge().origin().substr(std::string_view("http://").size()), "/bridge?t=" + app.bridge().token());
  ws.text(true);
}

}  // namespace qv::bench
