/*
 * Plays the service manager in memory, with one mutex and one condition variable shared by the
 * dispatcher loop, the service's main thread and the test. sendControl queues a code, and the loop
 * in startDispatcher passes it on as soon as a handler is registered. No status has to accept a
 * stop first.
 */
#pragma once
// A service control for tests: the dispatcher runs the main procedure on its own thread
// and delivers the controls that sendControl queues; it can refuse like a program
// started from a console. Every status report is kept.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/service/service_control.h"

namespace ulvor::platform::service {

class FakeServiceControl : public IServiceControl {
 public:
  explicit FakeServiceControl(bool startedAsService = true) : startedAsService_(startedAsService) {}

  bool startDispatcher(const std::string& serviceName, ServiceMainFunction serviceMain, int& error) override {
    if (!startedAsService_) {
      error = kErrorFailedServiceControllerConnect;
      return false;
    }
    {
      std::lock_guard lock(mutex_);
      name_ = serviceName;
      ended_ = false;
    }
    // The references captured here stay valid because the thread is joined before startDispatcher
    // returns.
    std::thread mainThread([&] {
      serviceMain();
      std::lock_guard lock(mutex_);
      ended_ = true;
      changed_.notify_all();
    });
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return ended_ || (!controls_.empty() && handler_); });
      // The queue is drained before ended_ is tested, so controls queued before the main procedure
      // ended still reach a registered handler.
      while (!controls_.empty() && handler_) {
        const auto control = controls_.front();
        controls_.pop_front();
        auto handler = handler_;
        // The handler runs unlocked because it may call setStatus, which takes the same mutex and
        // would deadlock.
        lock.unlock();
        handler(control);
        lock.lock();
      }
      if (ended_) break;
    }
    lock.unlock();
    mainThread.join();
    return true;
  }

  StatusHandle registerControlHandler(const std::string& serviceName, ControlHandlerFunction handler) override {
    std::lock_guard lock(mutex_);
    if (serviceName != name_) return 0;
    handler_ = std::move(handler);
    // Wakes the dispatcher for controls that were queued before there was a handler.
    changed_.notify_all();
    return 1;
  }

  bool setStatus(StatusHandle handle, const Status& status, int& error) override {
    // 1 is the handle registerControlHandler gives out; a report with another one is not recorded.
    if (handle != 1) {
      error = kErrorInvalidHandle;
      return false;
    }
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
    changed_.notify_all();
    return true;
  }

  void sendControl(std::uint32_t control) {
    std::lock_guard lock(mutex_);
    controls_.push_back(control);
    changed_.notify_all();
  }

  std::vector<Status> statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

  // Waits until the given number of statuses has been reported.
  bool waitStatuses(std::size_t n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Counts all reports since construction, not since the last call, and gives false if fewer
    // than n have come in time.
    return changed_.wait_for(lock, timeout, [&] { return statuses_.size() >= n; });
  }

 private:
  bool startedAsService_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string name_;
  ControlHandlerFunction handler_;
  std::deque<std::uint32_t> controls_;
  std::vector<Status> statuses_;
  bool ended_ = false;
};

}  // namespace ulvor::platform::service
