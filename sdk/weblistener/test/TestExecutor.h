#pragma once
// A stand-in for the core's executor with N worker threads, installed as the SDK's
// process-wide executor for one test. Made before and removed after the listener;
// Drain() waits until everything queued so far has run. A test may hold one task back,
// as a busy executor would: the next task queued waits unrun until ReleaseHeld() while
// the tasks queued after it run.
#include <memory>

namespace weblistener_test {

class TestExecutor {
 public:
  explicit TestExecutor(int threads = 1);
  ~TestExecutor();
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  void Drain();
  void HoldNext();
  // True once a task is held (false when none comes: bounded so that a test fails
  // rather than hangs).
  bool WaitHeld();
  // Queues the held task, if any.
  void ReleaseHeld();
  // While busy, as when its threads run other work, the executor starts no queued task.
  void SetBusy(bool busy);

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace weblistener_test
