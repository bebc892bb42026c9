#pragma once
// The core's executor with the SDK's process-wide wrapper around it, for one test.
// Made before and removed after the listener; Drain() waits for what is queued.
#include <memory>

namespace weblistener_test {

class TestExecutor {
 public:
  TestExecutor();
  ~TestExecutor();
  TestExecutor(const TestExecutor&) = delete;
  TestExecutor& operator=(const TestExecutor&) = delete;

  void Drain();

 private:
  struct State;
  std::unique_ptr<State> m_state;
};

}  // namespace weblistener_test
