#pragma once
// A kernel timer with its deferred procedure, and a queue of work items, each on a
// thread of its own that this layer owns. Routines run one at a time on that thread.
// The owner of a Timer or WorkQueue destroys it from any thread but its own.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace ulvor::platform::wdm {

class Timer {
 public:
  using Dpc = std::function<void()>;
  explicit Timer(Dpc dpc);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Arms the timer: the DPC runs after `due`, then every `period` when it is above 0.
  // Returns whether the timer was armed already (it is re-armed).
  bool set(std::chrono::milliseconds due, std::chrono::milliseconds period);
  // Disarms; true when it was armed. A DPC already running goes on.
  bool cancel();
  // Disarms and waits for a running DPC to return. Never from the DPC itself.
  bool cancel_and_wait();
  bool armed() const;
  std::uint64_t fired() const;

 private:
  void run(std::stop_token stop);

  Dpc m_dpc;
  mutable std::mutex m_mutex;
  std::condition_variable_any m_cv;
  bool m_armed = false;
  bool m_running = false;
  std::uint64_t m_generation = 0;
  std::uint64_t m_fired = 0;
  std::chrono::steady_clock::time_point m_next{};
  std::chrono::milliseconds m_period{0};
  std::jthread m_thread;
};

class WorkQueue {
 public:
  using Item = std::function<void()>;
  WorkQueue();
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void queue(Item item);
  // Waits until every item queued before the call has run. Never from an item.
  void flush();

 private:
  void run(std::stop_token stop);

  std::mutex m_mutex;
  std::condition_variable_any m_cv;
  std::deque<Item> m_items;
  std::uint64_t m_queued = 0;
  std::uint64_t m_finished = 0;
  std::jthread m_thread;
};

}  // namespace ulvor::platform::wdm
