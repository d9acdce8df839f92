// Nobody on the machine can lock the program out through its bridge port: connections without
// the token are few and short-lived, so the page can always reconnect and the program's own
// files always have descriptors. Test thread only.
#include <gtest/gtest.h>

#include <utility>  // before Boost.Asio: its coroutine header uses std::exchange

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "program_fixture.h"

namespace qv {
namespace {

namespace asio = boost::asio;

size_t open_descriptors(pid_t pid) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++n;
  return n;
}

// The soft and hard limits of open files, as the kernel shows them for the process.
std::pair<std::string, std::string> open_file_limits(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    return {soft, hard};
  }
  return {};
}

// Whether the server has closed the socket (a read ends at once, with nothing).
bool closed_by_server(asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  socket.non_blocking(true, ec);
  char byte = 0;
  const size_t n = socket.read_some(asio::buffer(&byte, 1), ec);
  return n == 0 && ec && ec != asio::error::would_block;
}

// 1 100 idle connections (no token needed) used to take the program's 1 024 descriptors for
// 30 s at a time: tracks did not load, a recording did not start, a playlist was not saved and
// the page could not reconnect.
TEST_F(HeadlessProgram, IdleConnectionsWithoutTheTokenLeaveRoomForThePageAndTheProgramsFiles) {
  test::Child program;
  ASSERT_TRUE(start_ready(program, "program", 1024));

  asio::io_context io;
  std::vector<asio::ip::tcp::socket> idle;
  const asio::ip::tcp::endpoint server(asio::ip::make_address("127.0.0.1"), port_);
  for (int i = 0; i < 1100; ++i) {
    idle.emplace_back(io);
    boost::system::error_code ec;
    idle.back().connect(server, ec);
    ASSERT_FALSE(ec) << i << ": " << ec.message();
  }

  // With all of them still open on this side: the page reconnects, and everything that opens a
  // file works.
  auto client = page();
  ASSERT_TRUE(client) << "the page could not reconnect";
  client->send_text(R"({"id":1,"cmd":"search_tracks","args":{"filter":{"query":"","stems_only":false,)"
                    R"("harmonic_only":false,"limit":1}}})");
  Result<json::Value> found = json::parse(answer(*client, 1));
  ASSERT_TRUE(found && found->find("ok") && !found->find("ok")->items().empty()) << "no starter track";
  const std::string track = std::to_string(found->find("ok")->items()[0].find("id")->as_u64());
  client->send_text(R"({"id":2,"cmd":"load_track_to_deck","args":{"deck":0,"trackId":)" + track + "}}");
  EXPECT_NE(answer(*client, 2).find(R"("ok":{)"), std::string::npos) << stderr_of("program");
  client->send_text(R"({"id":3,"cmd":"toggle_recording","args":{}})");
  EXPECT_NE(answer(*client, 3).find("Recording started: "), std::string::npos);
  client->send_text(R"({"id":4,"cmd":"save_internal_playlist","args":{"playlist":{"version":1,"name":"Set",)"
                    R"("base_folder":"","saved_at":"t","entries":[]}}})");
  EXPECT_NE(answer(*client, 4).find(R"("ok":{"id":"Set")"), std::string::npos);
  EXPECT_LT(open_descriptors(program.pid), 1024u - 512u);

  // Every idle connection is closed by the program, the crowd at once and a lone one after
  // its few seconds.
  EXPECT_TRUE(test::wait_for(
      [&] {
        for (asio::ip::tcp::socket& s : idle) {
          if (!closed_by_server(s)) return false;
        }
        return true;
      },
      120s));
  asio::ip::tcp::socket lone(io);
  lone.connect(server);
  EXPECT_TRUE(test::wait_for([&] { return closed_by_server(lone); }, 120s));
}

TEST_F(HeadlessProgram, TheSoftLimitOnOpenFilesIsRaisedToTheHardLimit) {
  test::Child program;
  ASSERT_TRUE(start(program, "program", 256, "", 4096));
  EXPECT_EQ(open_file_limits(program.pid), (std::pair<std::string, std::string>{"4096", "4096"}));
}

}  // namespace
}  // namespace qv
