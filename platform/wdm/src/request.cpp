/*
 * Takes a request from open to done. complete() claims it under the mutex, runs the completion
 * stack from the newest routine down and then signals the done event. Completion and cancel
 * routines run with the mutex released, so they can call back into the request.
 */
#include "platform/wdm/request.h"

namespace ulvor::platform::wdm {

namespace {
std::atomic<std::uint64_t> g_double_completions{0};
}

std::shared_ptr<Request> Request::create(Major major, std::uint8_t minor) {
  return std::shared_ptr<Request>(new Request(major, minor));
}

std::uint64_t Request::double_completions() { return g_double_completions.load(); }

bool Request::set_cancel_routine(CancelRoutine routine, bool* previous) {
  std::lock_guard lock(m_mutex);
  if (previous) *previous = static_cast<bool>(m_cancel);
  // Checked under the mutex that cancel() takes, so either cancel() finds the routine or this call
  // sees the mark. Clearing still works after a cancel.
  if (routine && m_cancelled) return false;
  m_cancel = std::move(routine);
  return true;
}

bool Request::take_cancel_routine() {
  std::lock_guard lock(m_mutex);
  const bool had = static_cast<bool>(m_cancel);
  m_cancel = nullptr;
  return had;
}

void Request::cancel() {
  CancelRoutine routine;
  {
    std::lock_guard lock(m_mutex);
    // The exchange comes first, so the mark is set even on a finished request; only the first call
    // gets past it.
    if (m_cancelled.exchange(true) || m_done) return;
    routine = std::move(m_cancel);
    m_cancel = nullptr;
  }
  if (routine) routine(*this);
}

void Request::push_completion(CompletionRoutine routine) {
  std::lock_guard lock(m_mutex);
  m_completions.push_back(std::move(routine));
}

bool Request::complete(NTSTATUS status, std::uint64_t information) {
  {
    std::unique_lock lock(m_mutex);
    // Another thread's completion routines may hand the request back: wait for them.
    if (m_completing && m_completing_thread != std::this_thread::get_id())
      m_completing_cv.wait(lock, [&] { return !m_completing; });
    // m_completing can still be set here only for the completing thread, calling again from its
    // own routine. Waiting would block it forever, so it is refused.
    if (m_done || m_completing) {
      ++g_double_completions;
      return false;
    }
    m_completing = true;
    m_completing_thread = std::this_thread::get_id();
    // From here on cancel() finds no routine to run.
    m_cancel = nullptr;
  }
  m_status = status;
  m_information = information;
  for (;;) {
    CompletionRoutine routine;
    {
      std::lock_guard lock(m_mutex);
      if (m_completions.empty()) break;
      routine = std::move(m_completions.back());
      // Popped before it runs, so a complete() after MoreProcessingRequired goes on with the next
      // older routine.
      m_completions.pop_back();
    }
    if (routine(*this) == CompletionResult::MoreProcessingRequired) {
      std::lock_guard lock(m_mutex);
      m_completing = false;
      m_completing_cv.notify_all();
      return true;
    }
  }
  {
    std::lock_guard lock(m_mutex);
    m_done = true;
    m_completing = false;
    m_completing_cv.notify_all();
  }
  // Signalled after m_done is set, so a woken waiter finds completed() true.
  m_done_event.set();
  return true;
}

}  // namespace ulvor::platform::wdm
