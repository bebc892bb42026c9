#pragma once
// The core's task executor: work handed to it runs later, in order, on its one worker
// thread. QueueTask may be called from any thread, also from inside a task.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talv::callcontrol::sdk {

class ITaskExecutor {
 public:
  virtual ~ITaskExecutor() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  // `priority` is reserved; the SDK libraries pass 0.
  virtual void QueueTask(const std::function<void()>& task, int priority) = 0;
};

// Tasks queued before Start() wait for it; Stop() runs what is queued, then ends the
// thread; tasks queued after Stop() are dropped. A task that throws is discarded and
// the thread goes on. The destructor stops the executor.
class CTaskExecutor final : public ITaskExecutor {
 public:
  CTaskExecutor() = default;
  ~CTaskExecutor() override;
  CTaskExecutor(const CTaskExecutor&) = delete;
  CTaskExecutor& operator=(const CTaskExecutor&) = delete;

  void Start() override;
  void Stop() override;
  void QueueTask(const std::function<void()>& task, int priority) override;

  // Returns once every task queued before the call has run (at once when stopped or
  // called from the worker thread itself).
  void Drain();

 private:
  void Run();

  std::mutex m_mutex;
  // The worker sleeps on m_wake only when the queue is empty; a task queued while it is
  // busy needs no wake-up call, and one queued while it sleeps wakes it directly.
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_tasks;
  unsigned long long m_queued = 0;
  unsigned long long m_done = 0;
  bool m_stopped = false;
  bool m_quit = false;           // the worker ends once the queue is empty
  bool m_workerAsleep = false;   // the worker waits on m_wake
  int m_drainWaiters = 0;        // Drain() calls waiting on m_idle
  std::thread m_thread;
};

}  // namespace talv::callcontrol::sdk
