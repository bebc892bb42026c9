#pragma once
// Events, spin locks and the remove lock as the kernel offers them to a driver, over
// std::mutex and std::condition_variable. Every object is safe from any thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "platform/wdm/status.h"

namespace ulvor::platform::wdm {

// A notification event stays signalled until cleared and releases every waiter; a
// synchronization event releases one waiter and clears itself.
class Event {
 public:
  enum class Kind { Notification, Synchronization };
  Event(Kind kind, bool signalled) : m_kind(kind), m_signalled(signalled) {}

  // Returns the previous state.
  bool set();
  bool clear();
  bool signalled() const;
  void wait();
  // False when the time passed without the event being signalled.
  bool wait_for(std::chrono::milliseconds limit);

 private:
  const Kind m_kind;
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_signalled;
};

// Held only briefly; never across a wait or a call into another driver.
class SpinLock {
 public:
  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  std::mutex m_mutex;
};

// Counts the requests in progress on a device. Once release_and_wait() has started,
// acquire() fails with STATUS_DELETE_PENDING; release_and_wait() returns when every
// other acquisition has been released.
class RemoveLock {
 public:
  NTSTATUS acquire();
  void release();
  // Releases the caller's own acquisition and waits for the others.
  void release_and_wait();
  int count() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_cv;
  int m_count = 1;
  bool m_removed = false;
};

}  // namespace ulvor::platform::wdm
