#include "LogHub/LogQueueSink.h"

#include <pthread.h>

#include <cstdio>
#include <exception>
#include <set>
#include <utility>

namespace talv_sdk::loghub {
namespace {

// Writes out every queue when the process ends: a hub that was never reset still holds
// its queue then, and exit does not wait for a worker thread. Built when the library
// loads, so it is destroyed after every static a hub or the logging library's registry
// lives in.
class LiveQueues {
 public:
  void add(LogQueueSink* queue) {
    std::lock_guard lock(m_mutex);
    m_queues.insert(queue);
  }
  void remove(LogQueueSink* queue) {
    std::lock_guard lock(m_mutex);
    m_queues.erase(queue);
  }
  ~LiveQueues() {
    std::lock_guard lock(m_mutex);
    for (auto* queue : m_queues) queue->stop();
  }

 private:
  std::mutex m_mutex;
  std::set<LogQueueSink*> m_queues;
};

LiveQueues liveQueues;

}  // namespace

LogQueueSink::LogQueueSink(std::shared_ptr<spdlog::sinks::sink> file, std::size_t maxQueued)
    : m_file(std::move(file)), m_maxQueued(maxQueued) {
  liveQueues.add(this);
}

LogQueueSink::~LogQueueSink() {
  liveQueues.remove(this);
  stop();
}

void LogQueueSink::log(const spdlog::details::log_msg& msg) {
  Entry entry{spdlog::details::log_msg_buffer(msg)};
  std::unique_lock lock(m_mutex);
  m_room.wait(lock, [&] { return m_queue.size() < m_maxQueued; });
  m_queue.push_back(std::move(entry));
  // While stop() waits for the worker, the worker writes this one or stop() starts a new one.
  if (!m_worker.joinable() && !m_stopping) startWorker();
  m_work.notify_one();
}

void LogQueueSink::flush() {
  std::lock_guard lock(m_mutex);
  if (!m_queue.empty()) {
    m_queue.back().flushAfter = true;
  } else if (m_worker.joinable()) {
    m_flushWanted = true;
    m_work.notify_one();
  }
}

void LogQueueSink::set_pattern(const std::string& pattern) { m_file->set_pattern(pattern); }

void LogQueueSink::set_formatter(std::unique_ptr<spdlog::formatter> formatter) {
  m_file->set_formatter(std::move(formatter));
}

void LogQueueSink::stop() {
  std::unique_lock lock(m_mutex);
  if (!m_worker.joinable()) return;
  m_stopping = true;
  m_work.notify_one();
  std::jthread worker = std::move(m_worker);
  lock.unlock();
  worker.join();
  lock.lock();
  m_stopping = false;
  // Messages that came after the worker's last look.
  if (!m_queue.empty()) startWorker();
}

void LogQueueSink::startWorker() {
  m_worker = std::jthread([this] { run(); });
  pthread_setname_np(m_worker.native_handle(), "sdk-log");
}

void LogQueueSink::run() {
  for (;;) {
    std::unique_lock lock(m_mutex);
    m_work.wait(lock, [&] { return !m_queue.empty() || m_flushWanted || m_stopping; });
    if (m_queue.empty()) {
      m_flushWanted = false;
      const bool last = m_stopping;
      lock.unlock();
      flushFile();
      if (last) return;
      continue;
    }
    Entry entry = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    m_room.notify_one();
    try {
      m_file->log(entry.message);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "SDK log: %s\n", e.what());
    }
    lock.lock();
    // A flush asked while this message was in hand follows it.
    const bool flushNow = entry.flushAfter || std::exchange(m_flushWanted, false);
    lock.unlock();
    if (flushNow) flushFile();
  }
}

void LogQueueSink::flushFile() {
  try {
    m_file->flush();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "SDK log: %s\n", e.what());
  }
}

}  // namespace talv_sdk::loghub
