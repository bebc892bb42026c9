#include "platform/wdm/pool.h"

#include <map>
#include <mutex>

namespace ulvor::platform::wdm::pool {

namespace {
struct Fault {
  int skip = 0;
  int count = 0;
};
struct Books {
  std::mutex mutex;
  std::size_t used = 0;
  std::map<std::uint32_t, std::size_t> live;
  std::map<std::uint32_t, Fault> faults;
};
// Never destroyed: allocations held by other static objects go back to it at exit.
Books& books() {
  static Books* const b = new Books;
  return *b;
}
}  // namespace

bool take(std::uint32_t tag, std::size_t bytes) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  if (auto it = b.faults.find(tag); it != b.faults.end() && it->second.count > 0) {
    if (it->second.skip > 0) {
      --it->second.skip;
    } else {
      --it->second.count;
      return false;
    }
  }
  if (bytes > kNonPagedBytes - b.used) return false;
  b.used += bytes;
  ++b.live[tag];
  return true;
}

void give_back(std::uint32_t tag, std::size_t bytes) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  b.used -= bytes;
  --b.live[tag];
}

void fail_tag(std::uint32_t tag, int count, int skip) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  b.faults[tag] = Fault{skip, count};
}

void clear_faults() {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  b.faults.clear();
}

std::size_t live(std::uint32_t tag) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  auto it = b.live.find(tag);
  return it == b.live.end() ? 0 : it->second;
}

}  // namespace ulvor::platform::wdm::pool
