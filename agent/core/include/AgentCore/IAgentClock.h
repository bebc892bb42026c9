#pragma once
// The time the agent's timer threads wait on: a steady clock, and a wait that a stop
// request ends early. Tests put a manual clock in its place.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace ulvor::ulvorlink {

class IAgentClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~IAgentClock() = default;
  virtual time_point now() = 0;
  // Waits until the clock reaches deadline (true) or a stop is requested (false).
  virtual bool waitUntil(std::stop_token stop, time_point deadline) = 0;
};

class SteadyAgentClock : public IAgentClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  bool waitUntil(std::stop_token stop, time_point deadline) override;

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
};

// A clock that moves only when advance() is called; waits end when it passes their
// deadline. Counts the waits begun so a test can tell when a timer thread has finished
// a pass and parked again.
class ManualAgentClock : public IAgentClock {
 public:
  time_point now() override;
  bool waitUntil(std::stop_token stop, time_point deadline) override;
  void advance(std::chrono::steady_clock::duration by);
  // Blocks until at least n waits have begun since the clock was made (or a real-time
  // safety limit of a few seconds runs out; returns false then).
  bool waitForWaitCount(int n);
  int waitCount();

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  time_point now_{};
  int waitsBegun_ = 0;
};

}  // namespace ulvor::ulvorlink
