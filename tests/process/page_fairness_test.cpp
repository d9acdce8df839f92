// One page's traffic against another's in the running program: a flood of large stage states
// relayed to a page that reads slowly, and large requests from several connections of one
// client, while another page writes parameters. Test thread and one thread per heavy connection.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"

namespace qv {
namespace {

const std::string kWrite = R"(,"cmd":"set_deck_param","args":{"deck":0,"param":"ChannelFader","value":0.5}})";

// A sender's stage states pile up for a page that does not read: only the newest waits, the
// slow page is not closed for them, a state over the size cap is not relayed at all, and
// another page's writes are answered meanwhile.
TEST_F(HeadlessProgram, AStageStateFloodClosesNoSlowPageAndHoldsUpNoOtherPage) {
  test::Child program;
  auto writer = start_ready(program, "program");
  auto sender = page();
  auto slow = page();
  ASSERT_TRUE(writer && sender && slow);

  constexpr int kStates = 400;  // 80 MB of states, 200 KiB each
  const std::string filler(200 * 1024, 's');
  std::thread sending([&] {
    for (int i = 0; i < kStates; ++i) {
      sender->send_text(R"({"event":"quorvane://stage-state","payload":{"seq":)" + std::to_string(i) + R"(,"f":")" +
                        filler + R"("}})");
    }
    // Over the cap: relayed to nobody. Then a small state that marks the end.
    sender->send_text(R"({"event":"quorvane://stage-state","payload":")" + std::string(8 << 20, 'o') + R"("})");
    sender->send_text(R"({"event":"quorvane://stage-state","payload":{"seq":"end"}})");
  });
  for (int id = 1; id <= 20; ++id) {
    writer->send_text("{\"id\":" + std::to_string(id) + kWrite);
    EXPECT_EQ(answer(*writer, id), "{\"id\":" + std::to_string(id) + ",\"ok\":null}");
  }
  sending.join();

  // The slow page reads at last: states, the newest of them among them, then the end.
  int last_seq = -1;
  size_t largest = 0;
  bool ended = false;
  while (auto message = slow->read(120s)) {
    largest = std::max(largest, message->data.size());
    if (message->data.find(R"("seq":"end")") != std::string::npos) {
      ended = true;
      break;
    }
    const size_t at = message->data.find(R"("seq":)");
    if (at != std::string::npos) last_seq = std::stoi(message->data.substr(at + 6));
  }
  ASSERT_TRUE(ended) << "the slow page was closed (" << slow->close_code() << ")\n" << stderr_of("program");
  EXPECT_EQ(last_seq, kStates - 1);
  EXPECT_LT(largest, size_t{1} << 20) << "the state over the cap was relayed";
  slow->send_text(R"({"id":1,"cmd":"get_init_progress","args":{}})");
  EXPECT_NE(answer(*slow, 1), "");
  sender->send_text(R"({"id":2,"cmd":"get_init_progress","args":{}})");
  EXPECT_NE(answer(*sender, 2), "") << "the sender stayed within its bounds and is not closed either";
}

// Three connections of one client send ~9 MB requests back to back (megabytes of numbers that
// take a parse thread long to read) and a 16 MiB QuorScript; another page's parameter writes do
// not wait for them: two hundred writes are answered before those requests are done, and the
// script is refused without running.
TEST_F(HeadlessProgram, ThreeConnectionsOfLargeRequestsDoNotHoldUpAnotherPagesWrites) {
  test::Child program;
  auto light = start_ready(program, "program");
  ASSERT_TRUE(light);

  std::string numbers;
  while (numbers.size() < (9u << 20)) numbers += "0.25,";
  numbers += "0.25";
  const std::string large = R"(,"cmd":"set_global_param","args":{"param":"MasterVolume","value":0.5,"pad":[)" + numbers + "]}}";
  constexpr int kEach = 6;
  std::vector<std::unique_ptr<BridgeClient>> heavy;
  for (int c = 0; c < 3; ++c) {
    heavy.push_back(page());
    ASSERT_TRUE(heavy.back());
  }
  std::atomic<int> heavy_answered{0};
  std::atomic<int> first_sent{0};
  std::string script_answer;  // written by the first heavy thread, read after it is joined
  std::vector<std::thread> senders;
  for (int c = 0; c < 3; ++c) {
    senders.emplace_back([&, c] {
      BridgeClient& h = *heavy[static_cast<size_t>(c)];
      for (int i = 0; i < kEach; ++i) {
        h.send_text("{\"id\":" + std::to_string(100 + i) + large);
        if (i == 0) ++first_sent;
      }
      if (c == 0) {
        h.send_text(R"({"id":200,"cmd":"run_quorscript","args":{"script":")" + std::string(16 * 1024 * 1024 - 1024, '&') +
                    R"(deck 1 play"}})");
      }
      for (int i = 0; i < kEach; ++i) {
        if (answer(h, 100 + i, 300s) == "{\"id\":" + std::to_string(100 + i) + ",\"ok\":null}") ++heavy_answered;
      }
      if (c == 0) script_answer = answer(h, 200, 300s);
    });
  }
  ASSERT_TRUE(test::wait_for([&] { return first_sent.load() == 3; }, 120s));

  constexpr int kWrites = 200;
  int answered_writes = 0;
  for (int id = 1000; id < 1000 + kWrites; ++id) {
    light->send_text("{\"id\":" + std::to_string(id) + kWrite);
    if (answer(*light, id) == "{\"id\":" + std::to_string(id) + ",\"ok\":null}") ++answered_writes;
  }
  const int heavy_when_done = heavy_answered.load();
  for (std::thread& t : senders) t.join();

  EXPECT_EQ(answered_writes, kWrites);
  EXPECT_LT(heavy_when_done, 3 * kEach) << "the writes waited for the large requests";
  EXPECT_EQ(heavy_answered.load(), 3 * kEach);
  EXPECT_EQ(script_answer, R"x({"id":200,"err":"QuorScript too long (at most 4096 bytes)"})x");
}

}  // namespace
}  // namespace qv
