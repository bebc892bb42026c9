#pragma once
// The call log every stand-in keeps: one text per call, "name" or "name:arg1,arg2". It
// keeps the latest kMaxCalls calls, so a stand-in in a long-running agent does not grow
// without end.
#include <algorithm>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace ulvor::ulvorlink::standins {

class CallRecorder {
 public:
  static constexpr std::size_t kMaxCalls = 1000;

  void record(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    if (calls_.size() > kMaxCalls) calls_.pop_front();
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return {calls_.begin(), calls_.end()};
  }
  bool called(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return std::find(calls_.begin(), calls_.end(), call) != calls_.end();
  }
  int count(const std::string& call) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), call));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> calls_;
};

}  // namespace ulvor::ulvorlink::standins
