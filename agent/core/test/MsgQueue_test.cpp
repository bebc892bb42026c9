// The agent queue: order, waking the taker, release.
#include "AgentTestSupport.h"

#include <thread>

#include "AgentCore/MsgQueue.h"

namespace agenttest {
namespace {

// Posts messages from the test's thread or from several producers and takes them back, on the same
// thread or on one that is already waiting. What a take did inside, such as having to wait or how
// many messages it found, is read from the log lines the fixture records in logs.
class MsgQueueTest : public AgentFixture {};

TEST_F(MsgQueueTest, ThreeProducersKeepTheirOwnOrder) {
  MsgQueue queue;
  constexpr int kPerProducer = 200;
  std::vector<std::jthread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&queue, p] {
      for (int i = 0; i < kPerProducer; ++i) {
        auto msg = Message::create();
        msg->type = p;
        msg->mValue1 = i;
        queue.postMsg(msg);
      }
    });
  }
  std::vector<int> next(3, 0);
  for (int n = 0; n < 3 * kPerProducer; ++n) {
    const auto msg = queue.getNextMsg();
    ASSERT_TRUE(msg);
    // Producers may interleave freely, so order is checked per producer: type picks the counter,
    // and mValue1 must run 0, 1, 2 up to 199 in each.
    EXPECT_EQ(msg->mValue1, next[msg->type]++);
  }
  EXPECT_EQ(queue.size(), 0u);
}

TEST_F(MsgQueueTest, WaitingTakerWakesForAPost) {
  MsgQueue queue;
  std::shared_ptr<Message> got;
  std::jthread taker([&] { got = queue.getNextMsg(); });
  for (int i = 0; i < 1000 && !logs->hasText(" Waiting for message"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto msg = Message::create();
  msg->type = 7;
  queue.postMsg(msg);
  // The join must come before got is read, as the taker's thread writes it without a lock.
  taker.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->type, 7);
  EXPECT_TRUE(logs->hasText(" => msgQueue size : 1"));
}

TEST_F(MsgQueueTest, PostedBeforeTakingNeedsNoWait) {
  MsgQueue queue;
  queue.postMsg(Message::create());
  queue.postMsg(Message::create());
  logs->clear();
  EXPECT_TRUE(queue.getNextMsg());
  EXPECT_FALSE(logs->hasText(" Waiting for message"));
  EXPECT_TRUE(logs->hasText(" => msgQueue size : 2"));
  queue.releaseInstance();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace agenttest
