#pragma once
// A stand-in for the core's executor with N worker threads, installed as the SDK's
// process-wide executor for one test. Made before and removed after the listener;
// Drain() waits until everything queued so far has run.
#include <memory>

namespace weblistener_test {

class TestExecutor {
 public:
  explicit TestExecutor(int threads = 1);
  ~TestExecutor();
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  void Drain();

  struct State;

 private:
  std::shared_ptr<State> m_state;
};

}  // namespace weblistener_test
