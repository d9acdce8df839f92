// Tests of the command bridge over real sockets: the upgrade checks, the asset table, the message
// shapes, events and relayed page events, delivery to a page that reads slowly, port fallback
// and an orderly stop. Test thread and the
// server's network thread.
#include "platform/bridge_server.h"

#include <gtest/gtest.h>

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "bridge_client.h"
#include "page_address.h"
#include "test_assets.h"
#include "wait_for.h"
#include "platform/bridge_token.h"

namespace qv {
namespace {

using test::BridgeClient;
using test::TestAssets;

const std::string kPage = "<!doctype html><title>page</title><script src=\"/assets/app.js\"></script>";
const std::string kScript(40000, 'x');  // larger than one read of the socket

// "host:port" of the server's page address, as a page there sends it in Host.
std::string authority_of(const BridgeServer& server) {
  const std::optional<test::PageAddress> address = test::read_page_address(server.page_url());
  EXPECT_TRUE(address) << server.page_url();
  return address ? address->authority : "";
}

// A server whose commands answer on the network thread: "echo" its arguments, "fail" an error,
// "bytes" three raw bytes.
class BridgeServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets_.add("/assets/app.js", "text/javascript; charset=utf-8", kScript);
    assets_.add("/index.html", "text/html; charset=utf-8", kPage);
    table_ = assets_.table();
    auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), table_},
                                       [](std::unique_ptr<Invocation> call) {
                                         if (call->command == "echo") {
                                           call->reply.answer(CommandAnswer::json(json::to_string(call->args)));
                                         } else if (call->command == "fail") {
                                           call->reply.answer(CommandAnswer::error("it \"failed\""));
                                         } else if (call->command == "bytes") {
                                           call->reply.answer(CommandAnswer::bytes(std::string("\x01\x00\xff", 3)));
                                         }
                                         // any other command: the reply is dropped unanswered
                                       });
    ASSERT_TRUE(started.ok()) << started.error();
    server_ = std::move(*started);
  }

  std::string authority() const { return authority_of(*server_); }
  std::string bridge_target() const { return "/bridge?t=" + server_->token(); }
  // A connected page, once the server counts it (the handshake's answer can reach the client
  // before the server has registered the page for events).
  std::unique_ptr<BridgeClient> page() {
    const int before = server_->connected_pages();
    auto client = BridgeClient::connect(server_->port(), bridge_target(), authority(), "http://" + authority());
    if (client) {
      EXPECT_TRUE(test::wait_for([&] { return server_->connected_pages() > before; }, std::chrono::seconds(30)));
    }
    return client;
  }

  TestAssets assets_;
  std::vector<EmbeddedAsset> table_;
  std::unique_ptr<BridgeServer> server_;
};

TEST_F(BridgeServerTest, TokenIsThirtyTwoLowerCaseHexDigits) {
  ASSERT_EQ(server_->token().size(), 32u);
  EXPECT_EQ(server_->token().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(make_bridge_token(), make_bridge_token());
  // A page's host is a name of this run's alone: 32 random hex digits under localhost.
  const std::string host = authority().substr(0, authority().rfind(':'));
  ASSERT_EQ(host.size(), 32u + std::string(".localhost").size()) << host;
  EXPECT_EQ(host.substr(0, 32).find_first_not_of("0123456789abcdef"), std::string::npos) << host;
  EXPECT_TRUE(host.ends_with(".localhost")) << host;
  EXPECT_EQ(server_->page_url(), "http://" + host + ":" + std::to_string(server_->port()) + "/index.html#t=" + server_->token());
  EXPECT_EQ(server_->page_url("?window=stage"), server_->origin() + "/index.html?window=stage#t=" + server_->token());
}

// Whatever else the program sends, a page hears its run first, on every connection; another run
// (another server) has another identity.
TEST_F(BridgeServerTest, EveryConnectionHearsTheRunsIdentityFirst) {
  const std::string& run = server_->run_identity();
  ASSERT_EQ(run.size(), 32u);
  EXPECT_EQ(run.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(run, server_->token());
  const std::string expected = R"({"event":"quorvane://run","payload":{"run":")" + run + R"(","desktop":false}})";
  auto first = page();
  ASSERT_TRUE(first && first->first_message());
  EXPECT_EQ(first->first_message()->data, expected);
  server_->emit("quorvane://library-updated", "null");
  auto second = page();
  ASSERT_TRUE(second && second->first_message());
  EXPECT_EQ(second->first_message()->data, expected);

  // A run with a window of its own on the desktop says so.
  auto other = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}, true}, [](auto) {});
  ASSERT_TRUE(other.ok());
  EXPECT_NE((*other)->run_identity(), run);
  // Its window loads the plain loopback address, which only its own view ever opens.
  const std::string other_authority = "127.0.0.1:" + std::to_string((*other)->port());
  EXPECT_EQ((*other)->page_url(), "http://" + other_authority + "/index.html#t=" + (*other)->token());
  auto desktop_page = BridgeClient::connect((*other)->port(), "/bridge?t=" + (*other)->token(), other_authority,
                                            "http://" + other_authority);
  ASSERT_TRUE(desktop_page && desktop_page->first_message());
  EXPECT_EQ(desktop_page->first_message()->data,
            R"({"event":"quorvane://run","payload":{"run":")" + (*other)->run_identity() + R"(","desktop":true}})");
}

TEST_F(BridgeServerTest, UpgradeNeedsTheTokenOurHostAndOurOrigin) {
  const std::string port = std::to_string(server_->port());
  const auto upper = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string upper_token = upper(server_->token());
  struct Case {
    const char* what;
    std::string target;
    std::string host;
    std::optional<std::string> origin;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"right token, no Origin (not a browser)", bridge_target(), authority(), std::nullopt, true},
      {"right token, own origin", bridge_target(), authority(), "http://" + authority(), true},
      {"host in capitals", bridge_target(), upper(authority()), upper("http://" + authority()), true},
      {"loopback address with our port", bridge_target(), "127.0.0.1:" + port, "http://127.0.0.1:" + port, false},
      {"localhost with our port", bridge_target(), "localhost:" + port, "http://localhost:" + port, false},
      {"loopback Origin with our port", bridge_target(), authority(), "http://127.0.0.1:" + port, false},
      {"another label", bridge_target(), "0" + authority(), std::nullopt, false},
      {"no token", "/bridge", authority(), std::nullopt, false},
      {"empty token", "/bridge?t=", authority(), std::nullopt, false},
      {"wrong token", "/bridge?t=0123456789abcdef0123456789abcdef", authority(), std::nullopt, false},
      {"token in capitals", "/bridge?t=" + upper_token, authority(), std::nullopt, false},
      {"token with a suffix", bridge_target() + "0", authority(), std::nullopt, false},
      {"other path", "/socket?t=" + server_->token(), authority(), std::nullopt, false},
      {"foreign Host", bridge_target(), "evil.example:" + port, std::nullopt, false},
      {"Host with another port", bridge_target(), "127.0.0.1:1", std::nullopt, false},
      {"foreign Origin", bridge_target(), authority(), "http://evil.example", false},
      {"Origin on another port", bridge_target(), authority(), "http://127.0.0.1:1", false},
      {"https Origin", bridge_target(), authority(), "https://" + authority(), false},
      {"null Origin", bridge_target(), authority(), "null", false},
  };
  for (const Case& c : cases) {
    int status = 0;
    auto client = BridgeClient::connect(server_->port(), c.target, c.host, c.origin, &status);
    EXPECT_EQ(client != nullptr, c.accepted) << c.what;
    if (!c.accepted) {
      EXPECT_EQ(status, 403) << c.what;
    }
  }
}

TEST_F(BridgeServerTest, ServesItsAssetsDecompressedWithTheirContentTypes) {
  const test::HttpReply page = test::http_request(server_->port(), "/index.html", test::HttpMethod::Get, authority());
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(page.body, kPage);
  const test::HttpReply script = test::http_request(server_->port(), "/assets/app.js", test::HttpMethod::Get, authority());
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
  EXPECT_TRUE(script.body == kScript);
  // The stage window asks for the same page with a query.
  EXPECT_EQ(test::http_request(server_->port(), "/index.html?window=stage", test::HttpMethod::Get, authority()).body, kPage);
  const test::HttpReply head = test::http_request(server_->port(), "/index.html", test::HttpMethod::Head, authority());
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.content_length, std::to_string(kPage.size()));
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(test::http_request(server_->port(), "/index.html", test::HttpMethod::Post, authority()).status, 405);
}

// A page of another site that rebinds its name to 127.0.0.1 sends its own name as Host; a page
// loaded on the port's plain loopback names might be an earlier origin's, or another user's.
TEST_F(BridgeServerTest, RefusesEveryRequestForAnotherHost) {
  const std::string port = std::to_string(server_->port());
  for (const std::string& host : std::vector<std::string>{"evil.example:" + port, "127.0.0.1:1", "127.0.0.1",
                                                          "localhost.evil:" + port, "127.0.0.1:" + port,
                                                          "localhost:" + port, authority() + "0"}) {
    for (const char* target : {"/index.html", "/assets/app.js", "/missing"}) {
      EXPECT_EQ(test::http_request(server_->port(), target, test::HttpMethod::Get, host).status, 403) << host << target;
    }
  }
  EXPECT_EQ(test::http_request(server_->port(), "/index.html", test::HttpMethod::Get, authority()).status, 200);
}

TEST_F(BridgeServerTest, AnswersNotFoundOutsideTheAssetTable) {
  for (const char* target : {"/", "/index.htm", "/INDEX.HTML", "/assets/", "/assets", "/bridge",
                             "/../index.html", "/index.html/", "//index.html", "/favicon.ico", "/etc/passwd"}) {
    EXPECT_EQ(test::http_request(server_->port(), target, test::HttpMethod::Get, authority()).status, 404) << target;
  }
  EXPECT_EQ(test::http_request(server_->port(), "/" + server_->token(), test::HttpMethod::Get, authority()).status, 404);
}

TEST_F(BridgeServerTest, AnswersCallsInTheirShapes) {
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":7,"cmd":"echo","args":{"a":1,"b":[true,null]}})");
  EXPECT_EQ(client->read()->data, R"({"id":7,"ok":{"a":1,"b":[true,null]}})");
  client->send_text(R"({"cmd":"echo","id":8})");
  EXPECT_EQ(client->read()->data, R"({"id":8,"ok":{}})");
  client->send_text(R"({"id":9,"cmd":"fail","args":{}})");
  EXPECT_EQ(client->read()->data, R"({"id":9,"err":"it \"failed\""})");

  client->send_text(R"({"id":258,"cmd":"bytes","args":{}})");
  auto binary = client->read();
  ASSERT_TRUE(binary && binary->binary);
  EXPECT_EQ(binary->data, std::string("\x02\x01\0\0\0\0\0\0\x01\x00\xff", 11));

  // An unanswered reply still answers once, with an error, so the page's call settles.
  client->send_text(R"({"id":10,"cmd":"dropped","args":{}})");
  auto dropped = client->read();
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->data.rfind(R"({"id":10,"err":)", 0), 0u) << dropped->data;

  // A message with an id but no command is answered; one without an id cannot be.
  client->send_text(R"({"id":11})");
  EXPECT_EQ(client->read()->data.rfind(R"({"id":11,"err":)", 0), 0u);
  client->send_text("not json");
  // A message the JSON reader refuses still gets its answer when its id can be read.
  client->send_text(R"({"cmd":"echo","args":)" + std::string(200, '[') + std::string(200, ']') + R"(,"id":13})");
  EXPECT_EQ(client->read()->data.rfind(R"({"id":13,"err":"message is not JSON)", 0), 0u);
  client->send_text(R"({"id": 14, "cmd":"echo","args":{"n":1e400}})");
  EXPECT_EQ(client->read()->data.rfind(R"({"id":14,"err":"message is not JSON)", 0), 0u);
  client->send_text(R"({"args":{"id":15,"n":1e400},"cmd":"echo"})");  // no top-level id: no answer
  client->send_text(R"({"id":12,"cmd":"echo","args":{}})");
  EXPECT_EQ(client->read()->data, R"({"id":12,"ok":{}})");
  // The count drops just after the answer leaves, so the page may see the answer first.
  EXPECT_TRUE(test::wait_for([&] { return server_->pending_invocations() == 0; }, std::chrono::seconds(30)));
}

TEST_F(BridgeServerTest, EventsReachEveryPage) {
  auto first = page();
  auto second = page();
  ASSERT_TRUE(first && second);
  server_->emit("quorvane://init-progress", R"({"percent":8})");
  const std::string expected = R"({"event":"quorvane://init-progress","payload":{"percent":8}})";
  EXPECT_EQ(first->read()->data, expected);
  EXPECT_EQ(second->read()->data, expected);
}

TEST_F(BridgeServerTest, StageEventsFromAPageAreRelayedToAllPages) {
  auto main_page = page();
  auto stage_page = page();
  ASSERT_TRUE(main_page && stage_page);
  // A page may not pose as the program: other events are not relayed.
  main_page->send_text(R"({"event":"quorvane://init-progress","payload":{"percent":100}})");
  main_page->send_text(R"({"event":"quorvane://stage-state","payload":{"deck":1}})");
  stage_page->send_text(R"({"event":"quorvane://stage-request-sync","payload":{}})");
  for (auto* client : {main_page.get(), stage_page.get()}) {
    std::set<std::string> got;  // two senders: their order is not fixed
    for (int i = 0; i < 2; ++i) got.insert(client->read()->data);
    EXPECT_EQ(got, (std::set<std::string>{R"({"event":"quorvane://stage-state","payload":{"deck":1}})",
                                          R"({"event":"quorvane://stage-request-sync","payload":{}})"}));
    EXPECT_FALSE(client->read(std::chrono::milliseconds(100)));
  }
}

TEST_F(BridgeServerTest, AMessageOverSixteenMiBClosesThePageWith1009) {
  auto client = page();
  ASSERT_TRUE(client);
  const std::string head = R"({"id":1,"cmd":"echo","args":{"pad":")";
  const std::string too_big = head + std::string(kMaxBridgeMessageBytes + 1 - head.size() - 3, 'x') + R"("}})";
  ASSERT_EQ(too_big.size(), kMaxBridgeMessageBytes + 1);
  client->send_text(too_big);
  EXPECT_FALSE(client->read());
  EXPECT_EQ(client->close_code(), 1009);
  ASSERT_TRUE(test::wait_for([&] { return server_->connected_pages() == 0; }, std::chrono::seconds(30)));
  // The server goes on serving other pages.
  auto other = page();
  ASSERT_TRUE(other);
  other->send_text(R"({"id":2,"cmd":"echo","args":{}})");
  EXPECT_EQ(other->read()->data, R"({"id":2,"ok":{}})");
}

TEST_F(BridgeServerTest, ALoneSurrogateInAStringStillGetsTheCallAnswered) {
  auto client = page();
  ASSERT_TRUE(client);
  client->send_text(R"({"id":3,"cmd":"echo","args":{"title":"cut \ud83d"}})");
  EXPECT_EQ(client->read()->data, "{\"id\":3,\"ok\":{\"title\":\"cut \xEF\xBF\xBD\"}}");
}

// Messages are parsed and handed on away from the network thread: while the largest allowed
// message is still being handled, another page's events keep arriving.
TEST(BridgeLimits, ALargeMessageDoesNotHoldUpOtherPagesEvents) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{false};
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}}, [&](std::unique_ptr<Invocation> call) {
    const size_t pad = call->args.find("pad") ? call->args.find("pad")->as_string().size() : 0;
    holding = true;
    released.wait_for(std::chrono::seconds(20));
    call->reply.answer(CommandAnswer::json(std::to_string(pad)));
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto sender = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  auto watcher = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(sender && watcher);
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 2; }, std::chrono::seconds(30)));

  const std::string head = R"({"id":1,"cmd":"big","args":{"pad":")";
  const size_t pad = kMaxBridgeMessageBytes - head.size() - 3;
  ASSERT_TRUE(sender->send_text(head + std::string(pad, 'x') + R"("}})"));
  ASSERT_TRUE(test::wait_for([&] { return holding.load(); }, std::chrono::seconds(30)));
  for (int i = 0; i < 3; ++i) {
    server->emit("quorvane://telemetry", std::to_string(i));
    auto event = watcher->read();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->data, R"({"event":"quorvane://telemetry","payload":)" + std::to_string(i) + "}");
  }
  release.set_value();
  std::optional<BridgeClient::Message> answer;
  while ((answer = sender->read()) && answer->data.starts_with(R"({"event")")) {
  }
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, R"({"id":1,"ok":)" + std::to_string(pad) + "}");
}

// A page that stops reading for 5 s while telemetry runs at the emitter's rate and 200 events
// and an answer are sent: once it reads again it gets every event and the answer, in order,
// then telemetry that is current, not the frames it missed; what the server holds for it stays
// small. Another page that reads all along misses no telemetry frame.
TEST(BridgeLimits, APageThatDoesNotReadGetsEveryEventInOrderThenCurrentTelemetry) {
  std::atomic<int> answered{0};
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}}, [&](std::unique_ptr<Invocation> call) {
    call->reply.answer(CommandAnswer::json("\"" + call->command + "\""));
    ++answered;
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto slow = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  auto steady = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(slow && steady);
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 2; }, std::chrono::seconds(30)));

  // Frames of the real telemetry's size (392 numbers as JSON), every 8 ms as the emitter sends
  // them: in 5 s several times what the sockets' buffers hold.
  const std::string pad(1500, 't');
  const auto telemetry_seq = [](const std::string& frame) -> std::optional<int> {
    constexpr std::string_view kHead = R"({"event":"quorvane://telemetry","payload":[)";
    if (!frame.starts_with(kHead)) return std::nullopt;
    return std::stoi(frame.substr(kHead.size()));
  };
  std::atomic<int> last_seq{-1};
  std::atomic<bool> stop{false};
  std::thread telemetry([&] {
    for (int seq = 0; !stop; ++seq) {
      server->emit_telemetry("quorvane://telemetry", "[" + std::to_string(seq) + ",\"" + pad + "\"]");
      last_seq = seq;
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  });
  std::vector<int> steady_seqs;
  std::thread steady_reader([&] {
    while (!stop) {
      if (auto message = steady->read(std::chrono::seconds(10))) {
        if (auto seq = telemetry_seq(message->data)) steady_seqs.push_back(*seq);
      } else {
        return;
      }
    }
  });

  const auto event = [](int i) { return R"({"event":"quorvane://library-updated","payload":)" + std::to_string(i) + "}"; };
  constexpr int kEvents = 200;
  // The newest frame when the last event goes out: anything the page gets after that event is at
  // least this new (frames emitted while the events drain may follow it, and count as current).
  int seq_before_last_event = -1;
  for (int i = 0; i < kEvents; ++i) {
    if (i == kEvents - 1) seq_before_last_event = last_seq;
    if (i == kEvents / 2) {
      // Answered before the next event is emitted, so it lies between events 99 and 100.
      ASSERT_TRUE(slow->send_text(R"({"id":5,"cmd":"mid-stream","args":{}})"));
      ASSERT_TRUE(test::wait_for([&] { return answered == 1; }, std::chrono::seconds(30)));
    }
    server->emit("quorvane://library-updated", std::to_string(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  const int seq_at_resume = last_seq;

  std::vector<std::string> in_order;  // events and the answer, as they came
  int stale_telemetry = 0;
  std::optional<int> first_after;
  while (!first_after) {
    auto message = slow->read(std::chrono::seconds(30));
    ASSERT_TRUE(message) << "after " << in_order.size() << " events";
    const std::optional<int> seq = telemetry_seq(message->data);
    if (!seq) {
      in_order.push_back(message->data);
    } else if (in_order.size() < kEvents + 1) {
      ++stale_telemetry;  // sent before the page stopped reading, or held in the sockets
    } else {
      first_after = seq;
    }
  }
  stop = true;
  telemetry.join();
  server->emit("quorvane://test-ended", "null");  // wakes the steady page's reader
  steady_reader.join();

  std::vector<std::string> expected;
  for (int i = 0; i < kEvents; ++i) {
    if (i == kEvents / 2) expected.push_back(R"({"id":5,"ok":"mid-stream"})");
    expected.push_back(event(i));
  }
  EXPECT_EQ(in_order.size(), expected.size());
  for (size_t i = 0; i < std::min(in_order.size(), expected.size()); ++i) {
    ASSERT_EQ(in_order[i], expected[i]) << "message " << i;
  }
  EXPECT_GE(*first_after, seq_before_last_event);
  EXPECT_LT(stale_telemetry, seq_at_resume / 2) << "the page was sent a backlog of old telemetry";
  // The 200 events, the answer and one telemetry frame for each page: a few kilobytes.
  EXPECT_LT(server->queued_bytes_peak(), 256u * 1024);

  ASSERT_GT(steady_seqs.size(), 100u);
  for (size_t i = 1; i < steady_seqs.size(); ++i) {
    ASSERT_EQ(steady_seqs[i], steady_seqs[i - 1] + 1) << "a gap in the steady page's telemetry";
  }
}

// A page that acknowledges telemetry has one frame on its way at a time: frames emitted while it
// has not acknowledged the last wait in the bridge, where each newer one replaces the one before,
// and the events among them go out without waiting; the acknowledgement sends the newest. A page
// that does not acknowledge gets every frame.
TEST(BridgeLimits, APageThatAcknowledgesTelemetryIsSentOnlyTheNewestFrameAfterEachAcknowledgement) {
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}},
                                     [](std::unique_ptr<Invocation> call) { call->reply.answer(CommandAnswer::json("null")); });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto acking = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  auto plain = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(acking && plain);
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 2; }, std::chrono::seconds(30)));
  const auto frame = [](int seq) { return R"({"event":"quorvane://telemetry","payload":[)" + std::to_string(seq) + "]}"; };
  const auto next_text = [](BridgeClient& page) {
    auto message = page.read();
    return message ? message->data : std::string("(nothing)");
  };
  server->emit_telemetry("quorvane://telemetry", "[0]");
  ASSERT_EQ(next_text(*acking), frame(0));
  // Acknowledgements are read in order with commands: once a command sent after one is answered,
  // the bridge has taken the acknowledgement.
  ASSERT_TRUE(acking->send_text(R"({"ack":"telemetry"})"));
  ASSERT_TRUE(acking->send_text(R"({"id":1,"cmd":"sync","args":{}})"));
  ASSERT_EQ(next_text(*acking), R"({"id":1,"ok":null})");
  for (int seq = 1; seq <= 50; ++seq) {
    server->emit_telemetry("quorvane://telemetry", "[" + std::to_string(seq) + "]");
    if (seq % 10 == 0) server->emit("quorvane://library-updated", std::to_string(seq));
  }
  // One telemetry frame, and the five events in order; the frame goes after the events when it
  // came while the answer above was still being written (events never wait behind telemetry).
  std::vector<std::string> events;
  int telemetry_frames = 0;
  for (int i = 0; i < 6; ++i) {
    const std::string text = next_text(*acking);
    if (text.starts_with(R"({"event":"quorvane://telemetry")")) ++telemetry_frames;
    else events.push_back(text);
  }
  EXPECT_EQ(telemetry_frames, 1);
  std::vector<std::string> expected_events;
  for (int seq = 10; seq <= 50; seq += 10) {
    expected_events.push_back(R"({"event":"quorvane://library-updated","payload":)" + std::to_string(seq) + "}");
  }
  EXPECT_EQ(events, expected_events);
  ASSERT_TRUE(acking->send_text(R"({"ack":"telemetry"})"));
  EXPECT_EQ(next_text(*acking), frame(50));

  // Up to the last frame sent; then nothing more.
  std::vector<std::string> plain_frames;
  while (plain_frames.empty() || plain_frames.back() != frame(50)) {
    auto message = plain->read();
    ASSERT_TRUE(message) << plain_frames.size() << " frames";
    if (message->data.starts_with(R"({"event":"quorvane://telemetry")")) plain_frames.push_back(message->data);
  }
  EXPECT_EQ(plain_frames.size(), 51u);
  EXPECT_FALSE(plain->read(std::chrono::milliseconds(100)));
}

// The frames a page is sent before its first acknowledgement comes back are acknowledged one by
// one too. Those acknowledgements settle the frames already read, and send no further frame: once
// the early ones are settled, one frame is on its way at a time.
TEST(BridgeLimits, APageIsSentNoFurtherFrameForTheAcknowledgementsOfItsEarlyFrames) {
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}},
                                     [](std::unique_ptr<Invocation> call) { call->reply.answer(CommandAnswer::json("null")); });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  auto page = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), authority_of(*server), std::nullopt);
  ASSERT_TRUE(page);
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 1; }, std::chrono::seconds(30)));
  const auto frame = [](int seq) { return R"({"event":"quorvane://telemetry","payload":[)" + std::to_string(seq) + "]}"; };
  // Acknowledges one frame and reads until a command sent after it is answered; answers the
  // telemetry read meanwhile. A frame the acknowledgement sends goes before the answer: the bridge
  // takes the acknowledgement as it reads it, and answers the command only once it is parsed.
  int sync_id = 0;
  const auto acknowledge = [&] {
    std::vector<std::string> telemetry;
    const std::string answer = R"({"id":)" + std::to_string(++sync_id) + R"(,"ok":null})";
    EXPECT_TRUE(page->send_text(R"({"ack":"telemetry"})"));
    EXPECT_TRUE(page->send_text(R"({"id":)" + std::to_string(sync_id) + R"(,"cmd":"sync","args":{}})"));
    for (auto message = page->read(); message && message->data != answer; message = page->read()) {
      telemetry.push_back(message->data);
    }
    return telemetry;
  };
  // Two frames before the page has acknowledged any.
  server->emit_telemetry("quorvane://telemetry", "[0]");
  ASSERT_EQ(page->read()->data, frame(0));
  server->emit_telemetry("quorvane://telemetry", "[1]");
  ASSERT_EQ(page->read()->data, frame(1));
  EXPECT_EQ(acknowledge(), std::vector<std::string>{});  // frame 0's: frame 1 is still on its way
  for (int seq = 2; seq <= 10; ++seq) server->emit_telemetry("quorvane://telemetry", "[" + std::to_string(seq) + "]");
  // Frame 1's: the newest waiting frame, and only it.
  EXPECT_EQ(acknowledge(), std::vector<std::string>{frame(10)});
  server->emit_telemetry("quorvane://telemetry", "[11]");
  EXPECT_EQ(acknowledge(), std::vector<std::string>{frame(11)});
  EXPECT_FALSE(page->read(std::chrono::milliseconds(200)));
}

// A page whose answers pile up past the hard bound is closed, and its queue goes with it.
TEST(BridgeLimits, APageWhoseAnswersPileUpIsClosed) {
  BridgeOptions options{0, make_bridge_token(), {}};
  options.answer_queue_limit_bytes = 256 * 1024;
  auto started = BridgeServer::start(options, [](std::unique_ptr<Invocation> call) {
    call->reply.answer(CommandAnswer::bytes(std::string(64 * 1024, 'b')));
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto client = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(client);
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 1; }, std::chrono::seconds(30)));
  // 64 MiB of answers asked for, never read.
  for (int i = 0; i < 1024 && client->send_text(R"({"id":1,"cmd":"waveform","args":{}})"); ++i) {
  }
  EXPECT_TRUE(test::wait_for([&] { return server->connected_pages() == 0; }, std::chrono::seconds(30)));
  int answers = 0;
  while (client->read(std::chrono::milliseconds(2000))) ++answers;
  EXPECT_LT(answers, 1024);
}

// Pages that each stay under their own cap but together pass the total one: those holding the
// most unsent are closed until the total fits again, and a page that reads keeps its connection.
TEST(BridgeLimits, PagesThatStopReadingAreClosedOnceAllTheirAnswersPassTheTotalCap) {
  constexpr size_t kAnswer = 512 * 1024;
  constexpr int kAsked = 48;  // 24 MiB a page, a few of them taken by the sockets' buffers
  BridgeOptions options{0, make_bridge_token(), {}};
  options.answer_queue_limit_bytes = 32 * 1024 * 1024;
  options.total_queue_limit_bytes = 40 * 1024 * 1024;
  auto started = BridgeServer::start(options, [](std::unique_ptr<Invocation> call) {
    call->reply.answer(CommandAnswer::bytes(std::string(kAnswer, 'b')));
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  const auto connect = [&] {
    return BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  };
  auto reader = connect();
  ASSERT_TRUE(reader);
  std::vector<std::unique_ptr<BridgeClient>> stalled;
  for (int i = 0; i < 3; ++i) {
    stalled.push_back(connect());
    ASSERT_TRUE(stalled.back());
  }
  ASSERT_TRUE(test::wait_for([&] { return server->connected_pages() == 4; }, std::chrono::seconds(30)));

  for (auto& page : stalled) {
    for (int i = 0; i < kAsked && page->send_text(R"({"id":1,"cmd":"waveform","args":{}})"); ++i) {
    }
  }
  EXPECT_TRUE(test::wait_for([&] { return server->connected_pages() < 4; }, std::chrono::seconds(30)));
  EXPECT_TRUE(test::wait_for([&] { return server->pending_invocations() == 0; }, std::chrono::seconds(30)));
  EXPECT_LE(server->queued_bytes_peak(), options.total_queue_limit_bytes);

  ASSERT_TRUE(reader->send_text(R"({"id":7,"cmd":"waveform","args":{}})"));
  const auto answer = reader->read(std::chrono::seconds(30));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data.size(), 8 + kAnswer);
}

// Pages on a bridge whose handler answers "echo" at once and holds every "big" call until the
// test lets it go, as a heavy parse would hold its thread.
class HeldBridge {
 public:
  explicit HeldBridge(BridgeOptions options = BridgeOptions{0, make_bridge_token(), {}}) {
    auto started = BridgeServer::start(options, [this](std::unique_ptr<Invocation> call) {
      if (call->command == "big") {
        ++holding_;
        released_.wait_for(std::chrono::seconds(60));
      }
      call->reply.answer(CommandAnswer::json(std::to_string(call->source)));
    });
    EXPECT_TRUE(started.ok());
    if (started) server_ = std::move(*started);
  }
  ~HeldBridge() { release(); }

  std::unique_ptr<BridgeClient> page() {
    const int before = server_->connected_pages();
    const std::string host = authority_of(*server_);
    auto client = BridgeClient::connect(server_->port(), "/bridge?t=" + server_->token(), host, std::nullopt);
    test::wait_for([&] { return server_->connected_pages() > before; }, std::chrono::seconds(30));
    return client;
  }
  void release() {
    if (!released_flag_.exchange(true)) release_.set_value();
  }
  int holding() const { return holding_.load(); }
  BridgeServer& server() { return *server_; }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> released_flag_{false};
  std::atomic<int> holding_{0};
  std::unique_ptr<BridgeServer> server_;
};

// Answers past the telemetry events, or nothing.
std::optional<std::string> next_answer(BridgeClient& client, std::chrono::milliseconds wait = std::chrono::seconds(30)) {
  while (auto message = client.read(wait)) {
    if (!message->data.starts_with(R"({"event")")) return message->data;
  }
  return std::nullopt;
}

// Three connections of one client keep the large-message threads busy; another page's small
// message does not wait for them.
TEST(BridgeFairness, ASmallMessageIsNotHeldUpByOtherPagesLargeOnes) {
  HeldBridge bridge;
  std::vector<std::unique_ptr<BridgeClient>> heavy;
  for (int i = 0; i < 3; ++i) heavy.push_back(bridge.page());
  auto light = bridge.page();
  ASSERT_TRUE(light);
  const std::string big = R"({"id":1,"cmd":"big","args":{"pad":")" + std::string(1 << 20, 'x') + R"("}})";
  for (auto& h : heavy) {
    ASSERT_TRUE(h);
    ASSERT_TRUE(h->send_text(big));
  }
  ASSERT_TRUE(test::wait_for([&] { return bridge.holding() >= 2; }, std::chrono::seconds(30)));
  for (int id = 2; id < 5; ++id) {
    ASSERT_TRUE(light->send_text("{\"id\":" + std::to_string(id) + R"(,"cmd":"echo","args":{}})"));
    // Held calls let go only when released (or after a minute): a small message stuck behind
    // them would get no answer within this wait, however slow the machine.
    const std::optional<std::string> answer = next_answer(*light, std::chrono::seconds(30));
    ASSERT_TRUE(answer) << "the small message waited for the large ones";
    EXPECT_TRUE(answer->starts_with("{\"id\":" + std::to_string(id) + ",\"ok\":")) << *answer;
  }
  EXPECT_LT(bridge.holding(), 4);
  bridge.release();
  for (auto& h : heavy) EXPECT_TRUE(next_answer(*h));
}

// Each page's invocations carry its own source, and a page's messages are handed on in the
// order it sent them, whatever their sizes.
TEST(BridgeFairness, APagesMessagesKeepTheirOrderAcrossSizes) {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, std::string>> seen;
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}}, [&](std::unique_ptr<Invocation> call) {
    {
      std::lock_guard lock(mutex);
      seen.emplace_back(call->source, call->command);
    }
    call->reply.answer(CommandAnswer::null());
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto first = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  auto second = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(first && second);
  const std::string pad(300000, 'p');
  std::vector<std::string> sent;
  for (int i = 0; i < 20; ++i) {
    const std::string name = "c" + std::to_string(i);
    sent.push_back(name);
    const std::string args = i % 3 == 0 ? R"({"pad":")" + pad + R"("})" : "{}";
    ASSERT_TRUE(first->send_text("{\"id\":" + std::to_string(i) + R"(,"cmd":")" + name + R"(","args":)" + args + "}"));
  }
  ASSERT_TRUE(second->send_text(R"({"id":1,"cmd":"other","args":{}})"));
  ASSERT_TRUE(test::wait_for([&] { std::lock_guard lock(mutex); return seen.size() == 21; }, std::chrono::seconds(30)));
  std::lock_guard lock(mutex);
  std::vector<std::string> firsts;
  uint64_t first_source = 0;
  for (const auto& [source, name] : seen) {
    if (name == "other") continue;
    if (first_source == 0) first_source = source;
    EXPECT_EQ(source, first_source);
    firsts.push_back(name);
  }
  EXPECT_EQ(firsts, sent);
  const auto other = std::find_if(seen.begin(), seen.end(), [](const auto& p) { return p.second == "other"; });
  EXPECT_NE(other->first, first_source);
  EXPECT_NE(other->first, 0u);
}

// A stage state over its size cap is not relayed; later ones are.
TEST_F(BridgeServerTest, ARelayedEventOverItsSizeCapIsNotRelayed) {
  auto main_page = page();
  auto stage_page = page();
  ASSERT_TRUE(main_page && stage_page);
  main_page->send_text(R"({"event":"quorvane://stage-state","payload":")" + std::string(300 * 1024, 'x') + R"("})");
  main_page->send_text(R"({"event":"quorvane://stage-state","payload":{"deck":2}})");
  EXPECT_EQ(stage_page->read()->data, R"({"event":"quorvane://stage-state","payload":{"deck":2}})");
}

// A page that does not read while another sends stage states as fast as it can: only the newest
// of them waits for it, it is not closed, and it gets that newest one when it reads again.
TEST(BridgeRelay, OnlyTheNewestStageStateOfASenderWaitsForAPageThatDoesNotRead) {
  HeldBridge bridge;
  auto sender = bridge.page();
  auto reader = bridge.page();
  ASSERT_TRUE(sender && reader);
  constexpr int kStates = 600;  // 60 MB, many times what the sockets' buffers hold
  const std::string filler(100 * 1024, 's');
  for (int i = 0; i < kStates; ++i) {
    ASSERT_TRUE(sender->send_text(R"({"event":"quorvane://stage-state","payload":{"seq":)" + std::to_string(i) +
                                  R"(,"filler":")" + filler + R"("}})"));
  }
  // The sender reads none of its own relayed states either; an answer still reaches it.
  ASSERT_TRUE(sender->send_text(R"({"id":1,"cmd":"echo","args":{}})"));
  ASSERT_TRUE(test::wait_for([&] { return bridge.server().pending_invocations() == 0; }, std::chrono::seconds(30)));
  EXPECT_LT(bridge.server().queued_bytes_peak(), size_t{8} << 20);

  // The reader gets states in order up to the newest; then it is still connected, and answered.
  // (A read that times out would close the reader's own socket: it reads only what must come.)
  int last_seq = -1;
  while (last_seq != kStates - 1) {
    auto message = reader->read();
    ASSERT_TRUE(message) << "closed with " << reader->close_code() << " after state " << last_seq;
    const size_t at = message->data.find(R"("seq":)");
    ASSERT_NE(at, std::string::npos);
    const int seq = std::stoi(message->data.substr(at + 6));
    EXPECT_GT(seq, last_seq);
    last_seq = seq;
  }
  EXPECT_EQ(bridge.server().connected_pages(), 2);
  ASSERT_TRUE(reader->send_text(R"({"id":2,"cmd":"echo","args":{}})"));
  const std::optional<std::string> answer = next_answer(*reader, std::chrono::seconds(30));
  ASSERT_TRUE(answer) << "closed with " << reader->close_code();
  EXPECT_TRUE(answer->starts_with(R"({"id":2,"ok":)")) << *answer;
}

// Stage states that wait at many pages that do not read count against their sender: past its
// cap the sender is closed, and the pages that read slowly are not.
TEST(BridgeRelay, ASenderWhoseWaitingEventsPassTheirCapIsClosedNotTheSlowPages) {
  BridgeOptions options{0, make_bridge_token(), {}};
  options.relay_queue_limit_bytes = 1 << 20;
  HeldBridge bridge(options);
  auto sender = bridge.page();
  ASSERT_TRUE(sender);
  std::vector<std::unique_ptr<BridgeClient>> slow;
  for (int i = 0; i < 8; ++i) {
    slow.push_back(bridge.page());
    ASSERT_TRUE(slow.back());
  }
  const std::string state = R"({"event":"quorvane://stage-state","payload":")" + std::string(200 * 1024, 's') + R"("})";
  for (int i = 0; i < 300 && sender->send_text(state); ++i) {
  }
  ASSERT_TRUE(test::wait_for([&] { return bridge.server().connected_pages() == 8; }, std::chrono::seconds(30)));
  EXPECT_FALSE(next_answer(*sender)) << "the sender is the page closed";
  // Each slow page reads what waited for it, then the answer it asks for.
  for (auto& page : slow) {
    ASSERT_TRUE(page->send_text(R"({"id":9,"cmd":"echo","args":{}})"));
    const std::optional<std::string> answer = next_answer(*page);
    ASSERT_TRUE(answer) << "closed with " << page->close_code();
    EXPECT_TRUE(answer->starts_with(R"({"id":9,"ok":)")) << *answer;
  }
}

// A fixed port is that port or nothing: moving to another would give the page another origin
// anyway, and the program that holds the port may be anyone's.
TEST(BridgePort, AFixedPortIsThatPortOrAnErrorNamingIt) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor squatter(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const uint16_t taken = squatter.local_endpoint().port();
  auto refused = BridgeServer::start(BridgeOptions{taken, make_bridge_token(), {}}, [](auto) {});
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("port " + std::to_string(taken) + " is taken"), std::string::npos) << refused.error();
  squatter.close();

  auto fixed = BridgeServer::start(BridgeOptions{taken, make_bridge_token(), {}}, [](auto) {});
  ASSERT_TRUE(fixed.ok()) << fixed.error();
  EXPECT_EQ((*fixed)->port(), taken);
}

TEST(BridgeStop, QueuedAnswersGoOutBeforeTheConnectionCloses) {
  std::unique_ptr<Invocation> held;
  std::mutex mutex;
  auto started = BridgeServer::start(BridgeOptions{0, make_bridge_token(), {}}, [&](std::unique_ptr<Invocation> call) {
    std::lock_guard lock(mutex);
    held = std::move(call);
  });
  ASSERT_TRUE(started.ok());
  auto& server = *started;
  const std::string host = authority_of(*server);
  auto client = BridgeClient::connect(server->port(), "/bridge?t=" + server->token(), host, std::nullopt);
  ASSERT_TRUE(client);
  client->send_text(R"({"id":1,"cmd":"slow","args":{}})");
  while (server->pending_invocations() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(held);
    held->reply.answer(CommandAnswer::null());
  }
  EXPECT_EQ(server->pending_invocations(), 0);
  // The page reads on while the server stops: it gets the answer, then the close, whose reply
  // lets the stop return long before its grace for undrained pages runs out.
  std::optional<BridgeClient::Message> answer;
  bool closed = false;
  std::thread page([&] {
    answer = client->read();
    closed = !client->read();
  });
  server->stop(std::chrono::seconds(30));
  page.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->data, R"({"id":1,"ok":null})");
  EXPECT_TRUE(closed);
  EXPECT_EQ(client->close_code(), 1001);
}

}  // namespace
}  // namespace qv
