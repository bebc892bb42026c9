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
  // The lines told past the first ones while no sink was named, counted so that the sink
  // hears that there were more.
  std::size_t dropped = 0;
};

Board& board() {
  static Board b;
  return b;
}

std::string droppedLine(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " more line about kept files was" : " more lines about kept files were") +
         " dropped before the log was ready";
}

}  // namespace

// The sink is called with the board's lock let go: it writes a log that may read settings
// whose own lock was held while a line was told.
void tellKeptFileNotice(const std::string& line) {
  auto& b = board();
  NoticeSink sink;
  {
    std::lock_guard lock(b.mutex);
    if (!b.sink) {
      if (b.kept.size() < kKeptNotices) {
        b.kept.push_back(line);
      } else {
        ++b.dropped;
      }
      return;
    }
    sink = b.sink;
  }
  sink(line);
}

void setKeptFileNoticeSink(NoticeSink sink) {
  auto& b = board();
  std::deque<std::string> kept;
  std::size_t dropped = 0;
  {
    std::lock_guard lock(b.mutex);
    b.sink = sink;
    if (!sink) return;
    kept.swap(b.kept);
    dropped = std::exchange(b.dropped, 0);
  }
  for (const auto& line : kept) sink(line);
  if (dropped != 0) sink(droppedLine(dropped));
}

}  // namespace ulvor::platform::savefile
