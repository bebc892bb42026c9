#include "platform/talvsdk/TaskExecutor.h"

#include <pthread.h>

#include <chrono>
#include <utility>

namespace talv::callcontrol::sdk {
namespace {

// Tells the processor that this is a wait loop, which spares its sibling thread.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

CTaskExecutor::~CTaskExecutor() { Stop(); }

void CTaskExecutor::Start() {
  std::lock_guard lock(m_mutex);
  if (m_thread.joinable() || m_stopped) return;
  m_thread = std::thread([this] { Run(); });
}

void CTaskExecutor::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_quit = true;
    m_attention.store(true, std::memory_order_release);
    thread = std::move(m_thread);
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
      return;
    }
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
  bool wake = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopped) return;
    m_tasks.push_back(task);
    ++m_queued;
    m_attention.store(true, std::memory_order_release);
    // Only a sleeping worker needs the call; a busy one finds the task when it looks.
    wake = std::exchange(m_workerAsleep, false);
  }
  if (wake) m_wake.notify_one();
}

void CTaskExecutor::Drain() {
  std::unique_lock lock(m_mutex);
  if (m_stopped || !m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
  const auto target = m_queued;
  ++m_drainWaiters;
  m_idle.wait(lock, [&] { return m_done >= target || m_stopped; });
  --m_drainWaiters;
}

void CTaskExecutor::Run() {
  pthread_setname_np(pthread_self(), "sdk-executor");
  std::unique_lock lock(m_mutex);
  for (;;) {
    while (m_tasks.empty() && !m_quit) {
      m_workerAsleep = true;
      m_wake.wait(lock);
    }
    m_workerAsleep = false;
    if (m_tasks.empty()) return;  // stopped with nothing left to run
    auto task = std::move(m_tasks.front());
    m_tasks.pop_front();
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A failing task must not end the core's thread.
    }
    // Destroyed before the count moves on, so a Drain() that returns sees what the task
    // held released.
    task = nullptr;
    lock.lock();
    ++m_done;
    if (m_drainWaiters > 0) m_idle.notify_all();
    if (m_tasks.empty() && !m_quit) {
      m_attention.store(false, std::memory_order_relaxed);
      lock.unlock();
      StayAwake();
      lock.lock();
    }
  }
}

void CTaskExecutor::StayAwake() {
  // Keeps the processor rather than yielding it: a yielded worker may wait behind other
  // work for a whole time slice, while a sleeping one that is woken runs at once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWorkerStayAwakeUs);
  while (!m_attention.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    CpuRelax();
}

}  // namespace talv::callcontrol::sdk
