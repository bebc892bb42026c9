#pragma once
// The lines a server's log was handed (a refusal log's, an accept gate's), kept for a test to
// read: from the callers' threads and the log's own. Stays within C++17 for the tests of the
// SDK's servers.
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ulvor::platform::peercred {

class SaidLines {
 public:
  std::function<void(const std::string&)> sayer() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace ulvor::platform::peercred
