/*
 * Implements events and the remove lock with state kept under a mutex. Waiters test that state in
 * a predicate, so a signal given before the wait starts is not lost.
 */
#include "platform/wdm/sync.h"

namespace ulvor::platform::wdm {

bool Event::set() {
  std::lock_guard lock(m_mutex);
  const bool was = m_signalled;
  m_signalled = true;
  if (m_kind == Kind::Notification)
    m_cv.notify_all();
  else
    m_cv.notify_one();
  return was;
}

bool Event::clear() {
  std::lock_guard lock(m_mutex);
  const bool was = m_signalled;
  m_signalled = false;
  return was;
}

bool Event::signalled() const {
  std::lock_guard lock(m_mutex);
  return m_signalled;
}

void Event::wait() {
  std::unique_lock lock(m_mutex);
  m_cv.wait(lock, [&] { return m_signalled; });
  // Cleared under the same lock hold that saw it, so one set() frees one waiter. Two set() calls
  // with nobody waiting still free only one, as this is a flag and not a count.
  if (m_kind == Kind::Synchronization) m_signalled = false;
}

bool Event::wait_for(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  if (!m_cv.wait_for(lock, limit, [&] { return m_signalled; })) return false;
  if (m_kind == Kind::Synchronization) m_signalled = false;
  return true;
}

NTSTATUS RemoveLock::acquire() {
  std::lock_guard lock(m_mutex);
  if (m_removed) return STATUS_DELETE_PENDING;
  ++m_count;
  return STATUS_SUCCESS;
}

void RemoveLock::release() {
  std::lock_guard lock(m_mutex);
  if (--m_count == 0) m_cv.notify_all();
}

void RemoveLock::release_and_wait() {
  std::unique_lock lock(m_mutex);
  // Set in the same lock hold as the subtraction, so no acquire() slips in between. With one other
  // holder the count goes from 3 to 1, and that holder's release() ends the wait.
  m_removed = true;
  // The caller's own acquisition and the lock's base count.
  m_count -= 2;
  if (m_count == 0) m_cv.notify_all();
  m_cv.wait(lock, [&] { return m_count <= 0; });
}

int RemoveLock::count() const {
  std::lock_guard lock(m_mutex);
  return m_count;
}

}  // namespace ulvor::platform::wdm
