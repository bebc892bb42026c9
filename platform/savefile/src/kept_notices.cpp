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

void tellKeptFileNotice(const std::string& line) {
  auto& b = board();
  std::lock_guard lock(b.mutex);
  if (b.sink) {
    b.sink(line);
  } else if (b.kept.size() < kKeptNotices) {
    b.kept.push_back(line);
  } else {
    ++b.dropped;
  }
}

void setKeptFileNoticeSink(NoticeSink sink) {
  auto& b = board();
  std::lock_guard lock(b.mutex);
  b.sink = std::move(sink);
  if (!b.sink) return;
  for (const auto& line : b.kept) b.sink(line);
  b.kept.clear();
  if (b.dropped != 0) b.sink(droppedLine(b.dropped));
  b.dropped = 0;
}

}  // namespace ulvor::platform::savefile
