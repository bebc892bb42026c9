#pragma once
// The open callback of a websocket server waits, for a bounded time, until the open work
// on the SDK executor has registered the connection and its handler. The wait is
// latched: work that finishes before the server thread starts waiting is not lost. While
// the server thread still waits it reads no frames, so the handler made by the open work
// may set the connection's message callback at once; once the wait has ended by time the
// callback is set from the connection's own loop instead.
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace WebCallWatcher::detail {

class OpenWait {
 public:
  explicit OpenWait(std::weak_ptr<void> hdl) : m_hdl(std::move(hdl)) {}

  // Server thread: true when the open work finished within the time.
  bool Wait(int milliseconds) {
    std::unique_lock lock(m_mutex);
    const bool done =
        m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_done; });
    if (!done) m_waiterGone = true;
    return done;
  }
  // Open work: finished (wakes the waiter, or latches for it).
  void Finish() {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_condition.notify_all();
  }

  // The open work of this thread, while it runs.
  static OpenWait*& Current() {
    static thread_local OpenWait* current = nullptr;
    return current;
  }
  // Runs `work` at once when this thread runs the open work of that connection and its
  // server thread still waits; false otherwise (nothing run).
  static bool RunWhileOpening(const std::weak_ptr<void>& hdl, const std::function<void()>& work) {
    OpenWait* wait = Current();
    if (wait == nullptr) return false;
    if (wait->m_hdl.owner_before(hdl) || hdl.owner_before(wait->m_hdl)) return false;
    std::lock_guard lock(wait->m_mutex);
    if (wait->m_waiterGone) return false;
    work();
    return true;
  }

 private:
  std::weak_ptr<void> m_hdl;
  std::mutex m_mutex;
  std::condition_variable m_condition;
  bool m_done = false;
  bool m_waiterGone = false;
};

// Marks the open work of one connection on this thread for as long as it lives.
class OpenWorkScope {
 public:
  explicit OpenWorkScope(OpenWait& wait) : m_previous(OpenWait::Current()) { OpenWait::Current() = &wait; }
  ~OpenWorkScope() { OpenWait::Current() = m_previous; }
  OpenWorkScope(const OpenWorkScope&) = delete;
  OpenWorkScope& operator=(const OpenWorkScope&) = delete;

 private:
  OpenWait* m_previous;
};

}  // namespace WebCallWatcher::detail
