/*
 * Runs callbacks on a thread that each object owns. One condition variable wakes that thread for
 * new work and also wakes callers waiting for a callback to end. Callbacks run with the mutex
 * released, so they may arm the timer or queue more items.
 */
#include "platform/wdm/timer.h"

namespace ulvor::platform::wdm {

// m_thread is the last member: it starts after the others are built and is joined before they are
// destroyed.
Timer::Timer(Dpc dpc) : m_dpc(std::move(dpc)), m_thread([this](std::stop_token s) { run(s); }) {}

Timer::~Timer() {
  m_thread.request_stop();
  m_cv.notify_all();
}

bool Timer::set(std::chrono::milliseconds due, std::chrono::milliseconds period) {
  std::lock_guard lock(m_mutex);
  const bool was = m_armed;
  m_armed = true;
  // Gets run() out of its wait for the old due time, even though m_armed may stay true.
  ++m_generation;
  m_next = std::chrono::steady_clock::now() + due;
  m_period = period;
  m_cv.notify_all();
  return was;
}

bool Timer::cancel() {
  std::lock_guard lock(m_mutex);
  const bool was = m_armed;
  m_armed = false;
  ++m_generation;
  m_cv.notify_all();
  return was;
}

bool Timer::cancel_and_wait() {
  std::unique_lock lock(m_mutex);
  const bool was = m_armed;
  m_armed = false;
  ++m_generation;
  m_cv.notify_all();
  m_cv.wait(lock, [&] { return !m_running; });
  return was;
}

bool Timer::armed() const {
  std::lock_guard lock(m_mutex);
  return m_armed;
}

std::uint64_t Timer::fired() const {
  std::lock_guard lock(m_mutex);
  return m_fired;
}

void Timer::run(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  while (!stop.stop_requested()) {
    if (!m_armed) {
      m_cv.wait(lock, stop, [&] { return m_armed; });
      continue;
    }
    const auto generation = m_generation;
    // True means the timer was set or cancelled meanwhile, so the loop starts over with the new
    // values. False means the time has come or a stop was requested.
    if (m_cv.wait_until(lock, stop, m_next, [&] { return m_generation != generation; })) continue;
    if (stop.stop_requested() || !m_armed) continue;
    // Counted from the last due time, not from now, so delays do not add up: due at 100 with
    // period 10, the next is 110 even if this run starts at 103.
    if (m_period.count() > 0)
      m_next += m_period;
    else
      m_armed = false;
    // Set before the mutex is released, so cancel_and_wait() sees a DPC that is about to start.
    m_running = true;
    ++m_fired;
    lock.unlock();
    m_dpc();
    lock.lock();
    m_running = false;
    m_cv.notify_all();
  }
}

WorkQueue::WorkQueue() : m_thread([this](std::stop_token s) { run(s); }) {}

WorkQueue::~WorkQueue() {
  // Must come before the stop request, which ends run() even with items left.
  flush();
  m_thread.request_stop();
  m_cv.notify_all();
}

void WorkQueue::queue(Item item) {
  std::lock_guard lock(m_mutex);
  m_items.push_back(std::move(item));
  ++m_queued;
  m_cv.notify_all();
}

void WorkQueue::flush() {
  std::unique_lock lock(m_mutex);
  // Fixed on entry: with 5 queued and 3 finished it waits for 5, whatever is queued later.
  const auto target = m_queued;
  m_cv.wait(lock, [&] { return m_finished >= target; });
}

void WorkQueue::run(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  while (!stop.stop_requested()) {
    if (!m_cv.wait(lock, stop, [&] { return !m_items.empty(); })) break;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    lock.unlock();
    item();
    lock.lock();
    // Counted after the item returns, so flush() also covers the one running.
    ++m_finished;
    m_cv.notify_all();
  }
}

}  // namespace ulvor::platform::wdm
