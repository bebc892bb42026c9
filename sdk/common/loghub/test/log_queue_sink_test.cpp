#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LogHub/LogQueueSink.h"

namespace {

using talv_sdk::loghub::LogQueueSink;

// A file sink that records what reaches it and holds each message until opened, as a
// disk that has stopped answering holds the writer.
class GateSink : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::unique_lock lock(m_mutex);
    m_events.push_back("log:" + std::string(msg.payload.data(), msg.payload.size()));
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  void flush() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(m_mutex);
      m_events.emplace_back("flush");
      hook = std::exchange(m_onFlush, nullptr);
    }
    if (hook) hook();
  }
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Runs `hook` in the next flush, on the flushing thread.
  void onNextFlush(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_onFlush = std::move(hook);
  }
  // Waits until the worker holds message `count` (counted from 1) in log(); false when it
  // never does (bounded only so that a lost message fails the test instead of hanging it).
  bool waitForMessages(std::size_t count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t logged = 0;
      for (const auto& e : m_events) logged += e.rfind("log:", 0) == 0;
      return logged >= count;
    });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_open = false;
  std::vector<std::string> m_events;
  std::function<void()> m_onFlush;
};

spdlog::details::log_msg message(const std::string& text) {
  return spdlog::details::log_msg("talvsdk", spdlog::level::info, spdlog::string_view_t(text.data(), text.size()));
}

// The kernel's scheduling state of one of this process's threads ('S': asleep, waiting).
char threadState(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto end = stat.rfind(')');
  return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}

TEST(LogQueueSink, AFullQueueMakesTheWriterWaitAndDropsNothing) {
  constexpr std::size_t kBound = 4;
  auto file = std::make_shared<GateSink>();
  LogQueueSink queue(file, kBound);
  std::atomic<pid_t> writerTid{0};
  std::atomic<bool> returned{false};
  // One message in the worker's hand, kBound queued, and one more that finds no room.
  constexpr std::size_t kMessages = kBound + 2;
  std::jthread writer([&] {
    writerTid = ::gettid();
    for (std::size_t i = 0; i < kMessages; ++i) queue.log(message(std::to_string(i)));
    returned = true;
  });
  file->waitForMessages(1);
  // The writer either goes to sleep waiting for room or, were the message dropped,
  // returns; the file stays shut until one of the two happens.
  while (!returned && threadState(writerTid) != 'S') std::this_thread::yield();
  EXPECT_FALSE(returned) << "the writer went on while the queue was full";
  file->open();
  writer.join();
  queue.stop();
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kMessages; ++i) expected.push_back("log:" + std::to_string(i));
  expected.emplace_back("flush");
  EXPECT_EQ(file->events(), expected);
}

TEST(LogQueueSink, AFlushIsPostedAndFollowsTheMessagesBeforeIt) {
  auto file = std::make_shared<GateSink>();
  auto queue = std::make_unique<LogQueueSink>(file, 8);
  queue->flush();  // nothing written yet: no worker, nothing to flush
  queue->log(message("a"));
  file->waitForMessages(1);
  // Each returns while the file is still held.
  queue->flush();
  queue->log(message("b"));
  queue->log(message("c"));
  queue->flush();
  queue->flush();
  file->open();
  queue->stop();
  const std::vector<std::string> stopped{"log:a", "flush", "log:b", "log:c", "flush", "flush"};
  EXPECT_EQ(file->events(), stopped);

  // A message after stop() starts a worker again; destruction writes it out and flushes.
  queue->log(message("d"));
  queue.reset();
  auto expected = stopped;
  expected.insert(expected.end(), {"log:d", "flush"});
  EXPECT_EQ(file->events(), expected);
}

// A line another thread logs while stop() waits for the worker to end (here, during the
// worker's last flush) is written after stop() returns, with no further call.
TEST(LogQueueSink, ALineLoggedWhileStopWaitsIsWrittenWithoutAnotherCall) {
  auto file = std::make_shared<GateSink>();
  file->open();
  LogQueueSink queue(file, 8);
  queue.log(message("a"));
  ASSERT_TRUE(file->waitForMessages(1));
  file->onNextFlush([&] { std::thread([&] { queue.log(message("b")); }).join(); });
  queue.stop();
  EXPECT_TRUE(file->waitForMessages(2));
  const auto events = file->events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"log:a", "flush", "log:b"}));
}

}  // namespace
