// The pages' turns at one thread: each turn takes the next page's oldest invocation, and a close
// answers what waits. Turns are collected and run by the test, as the thread would run them.
#include "platform/fair_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace {

struct Turns {
  std::vector<std::function<void()>> posted;
  void run_all() {
    for (size_t i = 0; i < posted.size(); ++i) posted[i]();
  }
};

std::unique_ptr<Invocation> from(uint64_t source, std::string name, std::vector<std::string>* answers) {
  return std::make_unique<Invocation>(Invocation{std::move(name), json::Value::object({}), Reply([answers](CommandAnswer a) {
                                                   answers->push_back(a.body);
                                                 }),
                                                 source});
}

TEST(FairInvocationQueue, EachTurnTakesTheNextPagesOldestInvocation) {
  Turns turns;
  FairInvocationQueue queue([&](std::function<void()> turn) { turns.posted.push_back(std::move(turn)); });
  std::vector<std::string> ran;
  std::vector<std::string> answers;
  const auto run = [&](std::unique_ptr<Invocation> i) { ran.push_back(i->command); };
  // One page sends four, then two others one and two.
  for (const char* name : {"a1", "a2", "a3", "a4"}) queue.add(from(1, name, &answers), run);
  queue.add(from(2, "b1", &answers), run);
  queue.add(from(3, "c1", &answers), run);
  queue.add(from(3, "c2", &answers), run);
  turns.run_all();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1", "b1", "c1", "a2", "c2", "a3", "a4"}));
  EXPECT_EQ(turns.posted.size(), 7u);
}

TEST(FairInvocationQueue, AfterACloseNothingRunsAndEveryInvocationIsAnswered) {
  Turns turns;
  FairInvocationQueue queue([&](std::function<void()> turn) { turns.posted.push_back(std::move(turn)); });
  std::vector<std::string> ran;
  std::vector<std::string> answers;
  const auto run = [&](std::unique_ptr<Invocation> i) {
    ran.push_back(i->command);
    i->reply.answer(CommandAnswer::null());
  };
  queue.add(from(1, "a1", &answers), run);
  queue.add(from(2, "b1", &answers), run);
  turns.posted.front()();  // a1 runs
  turns.posted.erase(turns.posted.begin());
  queue.close("Quorvane is shutting down");
  queue.add(from(1, "a2", &answers), run);
  turns.run_all();
  EXPECT_EQ(ran, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"null", "Quorvane is shutting down", "Quorvane is shutting down"}));
}

}  // namespace
}  // namespace qv
