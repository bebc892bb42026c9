#include "platform/savefile/kept_notices.h"

#include <deque>
#include <mutex>
#include <utility>

namespace ulvor::platform::savefile {
namespace {

struct Board {
  std::mutex mutex;
  NoticeSink sink;
  // The first lines only: a reader that meets the same damage again and again says
  // nothing new.
  std::deque<std::string> kept;
};

Board& board() {
  static Board b;
  return b;
}

}  // namespace

void tellKeptFileNotice(const std::string& line) {
  auto& b = board();
  std::lock_guard lock(b.mutex);
  if (b.sink) {
    b.sink(line);
  } else if (b.kept.size() < kKeptNotices) {
    b.kept.push_back(line);
  }
}

void setKeptFileNoticeSink(NoticeSink sink) {
  auto& b = board();
  std::lock_guard lock(b.mutex);
  b.sink = std::move(sink);
  if (!b.sink) return;
  for (const auto& line : b.kept) b.sink(line);
  b.kept.clear();
}

}  // namespace ulvor::platform::savefile
