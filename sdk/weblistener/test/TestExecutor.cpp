/*
 * A pool of worker threads takes tasks from one deque, and TestExecutor installs that pool as the
 * SDK's executor and forwards to it. Workers sleep on m_wake, while test threads in Drain and
 * WaitHeld sleep on m_idle. Tasks are counted when queued and when finished, which gives Drain a
 * number to wait for.
 */
#include "TestExecutor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "SdkCommon/CTALVTaskExecutor.h"
#include "platform/talvsdk/TaskExecutor.h"

namespace weblistener_test {

// Runs queued tasks on its threads, any of them at once, in queueing order of start.
class ThreadedExecutor final : public talv::callcontrol::sdk::ITaskExecutor {
 public:
  explicit ThreadedExecutor(int threads) : m_count(threads) {}
  ~ThreadedExecutor() override { Stop(); }
  void Start() override {
    for (int i = 0; i < m_count; ++i) m_threads.emplace_back([this] { Run(); });
  }
  void Stop() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    // Workers leave only once the deque is empty, so tasks already queued still run before the
    // join ends. A second Stop, as from the destructor, finds no threads and does nothing more.
    for (auto& thread : m_threads) thread.join();
    m_threads.clear();
  }
  void QueueTask(const std::function<void()>& task, int) override {
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      if (m_holdNext) {
        m_holdNext = false;
        // A held task is not yet counted in m_queued, so Drain does not wait for it.
        m_held = task;
        m_idle.notify_all();
        return;
      }
      m_tasks.push_back(task);
      ++m_queued;
    }
    m_wake.notify_one();
  }
  void HoldNext() {
    std::lock_guard lock(m_mutex);
    m_holdNext = true;
  }
  bool WaitHeld() {
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::seconds(15), [&] { return static_cast<bool>(m_held); });
  }
  void ReleaseHeld() {
    std::function<void()> held;
    {
      std::lock_guard lock(m_mutex);
      // Without this reset, a HoldNext made since the hold would make QueueTask below hold the
      // same task again.
      m_holdNext = false;
      held = std::exchange(m_held, nullptr);
    }
    // QueueTask locks m_mutex itself, so it must be called after the block above has released it.
    if (held) QueueTask(held, 0);
  }
  void SetBusy(bool busy) {
    {
      std::lock_guard lock(m_mutex);
      m_busy = busy;
    }
    m_wake.notify_all();
  }
  void Drain() {
    std::unique_lock lock(m_mutex);
    // The target is fixed here, so tasks queued during the wait do not prolong it: with 5 queued
    // and 3 done, two more completions end it.
    const auto target = m_queued;
    m_idle.wait(lock, [&] { return m_done >= target || m_threads.empty(); });
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      // Stopping overrides busy, so a busy executor can still be shut down.
      m_wake.wait(lock, [&] { return m_stopping || (!m_busy && !m_tasks.empty()); });
      if (m_tasks.empty()) return;
      auto task = std::move(m_tasks.front());
      m_tasks.pop_front();
      // Unlocked while the task runs, so that it can queue further tasks and other workers can go
      // on.
      lock.unlock();
      try {
        // An exception is swallowed because one leaving a thread function ends the process; m_done
        // still advances, so Drain does not hang.
        task();
      } catch (...) {
      }
      lock.lock();
      ++m_done;
      m_idle.notify_all();
    }
  }

  int m_count;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_tasks;
  unsigned long long m_queued = 0;
  unsigned long long m_done = 0;
  bool m_stopping = false;
  bool m_holdNext = false;
  bool m_busy = false;
  std::function<void()> m_held;
  std::vector<std::thread> m_threads;
};

struct TestExecutor::State {
  std::shared_ptr<ThreadedExecutor> executor;
};

TestExecutor::TestExecutor(int threads) : m_state(std::make_shared<State>()) {
  m_state->executor = std::make_shared<ThreadedExecutor>(threads);
  m_state->executor->Start();
  talv_sdk::common_utils::CTALVTaskExecutor::CreateExecutorInstance(m_state->executor);
}

TestExecutor::~TestExecutor() {
  // Uninstalls the process-wide instance first, while its threads still run, and only then stops
  // them.
  talv_sdk::common_utils::CTALVTaskExecutor::DestroyExecutorInstance();
  m_state->executor->Stop();
}

void TestExecutor::Drain() { m_state->executor->Drain(); }
void TestExecutor::HoldNext() { m_state->executor->HoldNext(); }
void TestExecutor::SetBusy(bool busy) { m_state->executor->SetBusy(busy); }
bool TestExecutor::WaitHeld() { return m_state->executor->WaitHeld(); }
void TestExecutor::ReleaseHeld() { m_state->executor->ReleaseHeld(); }

}  // namespace weblistener_test
