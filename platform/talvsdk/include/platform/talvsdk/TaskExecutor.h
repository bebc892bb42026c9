#pragma once
// The core's task executor: work handed to it runs later, in order, on its one worker
// thread. QueueTask may be called from any thread, also from inside a task.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace talv::callcontrol::sdk {

// How long the worker keeps looking for a new task after it last ran one before it
// sleeps. A UI client that answers and asks again over loopback TLS does so within this
// time even on a busy machine, and its request then costs no wake-up; an idle executor
// sleeps.
inline constexpr int kWorkerStayAwakeUs = 500;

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
  // Returns once a task is queued or the executor stops, or after kWorkerStayAwakeUs.
  void StayAwake();

  std::mutex m_mutex;
  // The worker sleeps on m_wake only when the queue has stayed empty for
  // kWorkerStayAwakeUs; a task queued while it is busy or staying awake needs no wake-up
  // call, and one queued while it sleeps wakes it directly.
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_tasks;
  unsigned long long m_queued = 0;
  unsigned long long m_done = 0;
  bool m_stopped = false;
  bool m_quit = false;           // the worker ends once the queue is empty
  bool m_workerAsleep = false;   // the worker waits on m_wake
  // Set under m_mutex when a task is queued or the executor stops; cleared by the
  // worker, under m_mutex, when it finds the queue empty and starts staying awake. It
  // reads the flag without the lock while it stays awake; what it then does is
  // decided again under the lock.
  std::atomic<bool> m_attention{false};
  int m_drainWaiters = 0;        // Drain() calls waiting on m_idle
  std::thread m_thread;
};

}  // namespace talv::callcontrol::sdk
