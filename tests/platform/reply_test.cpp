// Tests of the one-shot reply of an invocation. Test thread only.
#include "platform/invocation.h"

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

TEST(Reply, AnswersExactlyOnceEvenWhenDroppedOrMoved) {
  std::vector<CommandAnswer> answers;
  auto sink = [&](CommandAnswer a) { answers.push_back(std::move(a)); };
  {
    Reply reply(sink);
    EXPECT_TRUE(reply.answer(CommandAnswer::json("1")));
    EXPECT_FALSE(reply.answer(CommandAnswer::json("2")));
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].body, "1");

  {
    Reply first(sink);
    Reply second(std::move(first));  // the moved-from reply owes nothing
  }
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_TRUE(answers[1].is_error());

  {
    Reply target(sink);
    target = Reply(sink);  // the replaced reply answers as dropped
  }
  EXPECT_EQ(answers.size(), 4u);
}

}  // namespace
}  // namespace qv
