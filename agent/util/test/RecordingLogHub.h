#pragma once
// A log hub for tests that keeps every line it is given, level, context and text.
#include <mutex>
#include <string>
#include <vector>

#include "CoreUtil/ILogHub.h"

namespace ulvor::ulvorlink::testing {

class RecordingLogHub : public ILogHub {
 public:
  struct Line {
    int level;
    std::string context;
    std::string text;
  };

  void log(int level, const std::string& context, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back({level, context, text});
  }
  void configure() override {}

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

}  // namespace ulvor::ulvorlink::testing
