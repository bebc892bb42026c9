#pragma once
// A new websocket connection is held unread, for a bounded time, until the open work on
// the SDK executor has registered it and made its handler. Only that connection waits:
// its open callback stops the connection's reading and returns at once, so the service
// loop serves every other connection meanwhile. The hold ends once, on the loop: when
// the open work has finished or when the time is up. The work the open work leaves for
// the loop (the handler's message callback) runs there first and the connection reads
// again after it, so a handler made within the time receives every frame from the first
// one on; once the time is up, frames read before the handler's callback is set reach
// the manager's own callback instead.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace WebCallWatcher::detail {

class OpenWait : public std::enable_shared_from_this<OpenWait> {
 public:
  // Hands work to the connection's loop (or drops it once the server has gone).
  using ToLoop = std::function<void(std::function<void()>)>;

  // `resume`: run on the loop when the hold ends, after the kept work; lets the
  // connection read again. `bound`: the connection's ClientBound, of its transport's type.
  OpenWait(std::weak_ptr<void> hdl, ToLoop toLoop, std::function<void()> resume, std::shared_ptr<void> bound)
      : m_hdl(std::move(hdl)), m_toLoop(std::move(toLoop)), m_resume(std::move(resume)), m_bound(std::move(bound)) {}

  // Open work, on any thread: finished; the hold ends on the loop.
  void Finish() {
    m_toLoop([self = shared_from_this()] { self->Release(); });
  }
  // Loop: ends the hold (the first call only).
  void Release() {
    std::vector<std::function<void()>> kept;
    {
      std::lock_guard lock(m_mutex);
      if (m_released) return;
      m_released = true;
      kept.swap(m_kept);
    }
    for (auto& work : kept) work();
    m_resume();
  }

  // The open work of this thread, while it runs.
  static OpenWait*& Current() {
    static thread_local OpenWait* current = nullptr;
    return current;
  }
  // The connection's bound when this thread runs that connection's open work (also once the
  // hold has ended), else none. `Bound` is the ClientBound of the connection's transport.
  template <class Bound>
  static std::shared_ptr<Bound> BoundOf(const std::weak_ptr<void>& hdl) {
    OpenWait* wait = Current();
    if (wait == nullptr || !wait->IsFor(hdl)) return nullptr;
    return std::static_pointer_cast<Bound>(wait->m_bound);
  }
  // Keeps `work` for the end of that connection's hold, to run on the loop just before
  // the connection reads again, when this thread runs the connection's open work and the
  // hold has not ended; false otherwise (nothing kept).
  static bool RunOnRelease(const std::weak_ptr<void>& hdl, std::function<void()> work) {
    OpenWait* wait = Current();
    if (wait == nullptr) return false;
    if (!wait->IsFor(hdl)) return false;
    std::lock_guard lock(wait->m_mutex);
    if (wait->m_released) return false;
    wait->m_kept.push_back(std::move(work));
    return true;
  }

 private:
  bool IsFor(const std::weak_ptr<void>& hdl) const { return !m_hdl.owner_before(hdl) && !hdl.owner_before(m_hdl); }

  const std::weak_ptr<void> m_hdl;
  const ToLoop m_toLoop;
  const std::function<void()> m_resume;
  const std::shared_ptr<void> m_bound;
  std::mutex m_mutex;
  bool m_released = false;
  std::vector<std::function<void()>> m_kept;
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
