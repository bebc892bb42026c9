/*
 * Exercises the loop through its public calls: answers, order, failing handlers and shutdown. Most
 * checks use send, which returns only after the loop has dealt with the message and so needs no
 * sleeps.
 */
#include <atomic>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/eventloop/event_loop.h"

namespace ulvor::platform::eventloop {
namespace {

constexpr std::uint32_t device_change = 537;

TEST(EventLoop, HandlersAnswerAndOtherMessagesGetTheDefault) {
    std::atomic<std::uint64_t> seen{0};
    // The handlers capture locals by reference; these are declared before the loop, so they
    // outlive its thread.
    EventLoop loop({{device_change,
                     [&](std::uint64_t w, std::uint64_t l) -> std::optional<std::int64_t> {
                         seen = w + l;
                         return 7;
                     }},
                    {1, [](std::uint64_t, std::uint64_t) -> std::optional<std::int64_t> { return std::nullopt; }}});
    EXPECT_EQ(loop.send(device_change, 0x8000, 2), 7);
    EXPECT_EQ(seen.load(), 0x8002u);
    // The handler ran but gave no value, and 99 has no handler; both answer 0.
    EXPECT_EQ(loop.send(1), EventLoop::default_result);
    EXPECT_EQ(loop.send(99), EventLoop::default_result);
}

TEST(EventLoop, PostedMessagesRunInOrderOnTheLoopThread) {
    std::vector<std::uint64_t> order;
    std::thread::id loop_thread;
    EventLoop loop({{5, [&](std::uint64_t w, std::uint64_t) -> std::optional<std::int64_t> {
                         order.push_back(w);
                         loop_thread = std::this_thread::get_id();
                         return std::nullopt;
                     }}});
    for (std::uint64_t i = 0; i < 10; ++i) {
        EXPECT_TRUE(loop.post(5, i));
    }
    // Queued behind the ten posts, so its return shows that they have run and makes order and
    // loop_thread readable here without a lock.
    loop.send(0);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_NE(loop_thread, std::this_thread::get_id());
}

TEST(EventLoop, TwoLoopsHaveTheirOwnNamesAndAFailingHandlerDoesNotStopTheLoop) {
    EventLoop a({{1, [](std::uint64_t, std::uint64_t) -> std::optional<std::int64_t> {
                      throw std::runtime_error("handler fault");
                  }}});
    EventLoop b({});
    // Names are built from the object's address, so two loops alive together differ.
    EXPECT_NE(a.name(), b.name());
    // A throwing handler gives an empty answer, unlike the 0 of a message without a handler, and
    // the next send shows that the loop survived.
    EXPECT_EQ(a.send(1), std::nullopt);
    EXPECT_EQ(a.send(2), EventLoop::default_result);
}

TEST(EventLoop, StoppingTwiceOnlyJoins) {
    EventLoop loop({});
    loop.stop();
    loop.stop();
    EXPECT_FALSE(loop.running());
    EXPECT_FALSE(loop.post(1));
    EXPECT_EQ(loop.send(1), std::nullopt);
}

}  // namespace
}  // namespace ulvor::platform::eventloop
