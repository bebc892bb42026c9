#pragma once
// The lines the kept files' board hands to its sink while this object lives, as the
// program's sink hears them once its log is set up; the board keeps them again after.
#include <mutex>
#include <string>
#include <vector>

#include "platform/savefile/kept_notices.h"

namespace ulvor::ulvorlink::testsupport {

class KeptNoticeLines {
 public:
  KeptNoticeLines() {
    namespace sf = platform::savefile;
    sf::setKeptFileNoticeSink([this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
    // What an earlier test left on the board is not this test's.
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  ~KeptNoticeLines() { platform::savefile::setKeptFileNoticeSink(nullptr); }
  KeptNoticeLines(const KeptNoticeLines&) = delete;
  KeptNoticeLines& operator=(const KeptNoticeLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace ulvor::ulvorlink::testsupport
