#include "platform/talvsdk/TaskExecutor.h"

namespace talv::callcontrol::sdk {

CTaskExecutor::~CTaskExecutor() { Stop(); }

void CTaskExecutor::Start() {
  std::lock_guard lock(m_mutex);
  if (m_thread.joinable() || m_stopped) return;
  m_thread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void CTaskExecutor::Stop() {
  std::jthread thread;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    thread = std::move(m_thread);
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.request_stop();
      thread.detach();
      return;
    }
    thread.request_stop();
    m_wake.notify_all();
    thread.join();
  }
  std::lock_guard lock(m_mutex);
  m_done += m_tasks.size();
  m_tasks.clear();
  m_idle.notify_all();
}

void CTaskExecutor::QueueTask(const std::function<void()>& task, int) {
  if (!task) return;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    m_tasks.push_back(task);
    ++m_queued;
  }
  m_wake.notify_one();
}

void CTaskExecutor::Drain() {
  std::unique_lock lock(m_mutex);
  if (m_stopped || !m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
  const auto target = m_queued;
  m_idle.wait(lock, [&] { return m_done >= target || m_stopped; });
}

void CTaskExecutor::Run(std::stop_token stop) {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, stop, [&] { return !m_tasks.empty(); });
    if (m_tasks.empty()) return;  // stopped with nothing left to run
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A failing task must not end the core's thread.
    }
    lock.lock();
    ++m_done;
    m_idle.notify_all();
  }
}

}  // namespace talv::callcontrol::sdk
