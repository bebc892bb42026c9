#pragma once
// The SDK log's queue: a sink that copies each message into a bounded queue and hands
// it to one worker thread, the only thread that writes or flushes the file sink behind it.
// It stands in for the logging library's thread pool, which wakes every 10 s with
// nothing to write and preallocates all its slots; this queue grows as it fills and its
// worker, started by the first message, sleeps until there is work.
// log() and flush() may be called from any thread; only a full queue makes log() wait.
// flush() is posted, never waited for. stop() and the destructor write out everything
// queued, flush, and join the worker.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include <spdlog/details/log_msg_buffer.h>
#include <spdlog/sinks/sink.h>

namespace talv_sdk::loghub {

class LogQueueSink : public spdlog::sinks::sink {
 public:
  LogQueueSink(std::shared_ptr<spdlog::sinks::sink> file, std::size_t maxQueued);
  ~LogQueueSink() override;
  LogQueueSink(const LogQueueSink&) = delete;
  LogQueueSink& operator=(const LogQueueSink&) = delete;

  void log(const spdlog::details::log_msg& msg) override;
  void flush() override;
  void set_pattern(const std::string& pattern) override;
  void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override;

  // Writes out what is queued and ends the worker; a later message starts a new one.
  void stop();

 private:
  struct Entry {
    spdlog::details::log_msg_buffer message;
    bool flushAfter = false;
  };

  void startWorker();
  void run();
  void flushFile();

  const std::shared_ptr<spdlog::sinks::sink> m_file;
  const std::size_t m_maxQueued;
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_room;
  std::deque<Entry> m_queue;
  // A flush asked while the queue was empty: done after the message in hand, if any.
  bool m_flushWanted = false;
  bool m_stopping = false;
  std::jthread m_worker;
};

}  // namespace talv_sdk::loghub
