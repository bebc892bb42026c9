#pragma once
// The lines the kept files' board hands to its sink while this object lives, as the
// program's sink hears them once its log is set up; the board keeps them again after.
#include <string>
#include <vector>

#include "platform/peercred/said_lines.h"
#include "platform/savefile/kept_notices.h"

namespace ulvor::ulvorlink::testsupport {

class KeptNoticeLines {
 public:
  KeptNoticeLines() {
    namespace sf = platform::savefile;
    // What an earlier test left on the board is not this test's: a sink that drops it takes it.
    sf::setKeptFileNoticeSink([](const std::string&) {});
    sf::setKeptFileNoticeSink(said_.sayer());
  }
  ~KeptNoticeLines() { platform::savefile::setKeptFileNoticeSink(nullptr); }
  KeptNoticeLines(const KeptNoticeLines&) = delete;
  KeptNoticeLines& operator=(const KeptNoticeLines&) = delete;

  std::vector<std::string> lines() const { return said_.lines(); }

 private:
  platform::peercred::SaidLines said_;
};

}  // namespace ulvor::ulvorlink::testsupport
