/*
 * Keeps the books of a pool with a fixed limit: take() reserves bytes under a tag, give_back()
 * returns them, and one mutex covers both counts.
 */
#include "platform/wdm/pool.h"

#include <map>
#include <mutex>

namespace ulvor::platform::wdm::pool {

namespace {
struct Books {
  std::mutex mutex;
  std::size_t used = 0;
  std::map<std::uint32_t, std::size_t> live;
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
  // Compared with what is left rather than added to b.used, so a huge size cannot wrap the sum
  // around and pass.
  if (bytes > kNonPagedBytes - b.used) return false;
  b.used += bytes;
  ++b.live[tag];
  return true;
}

void give_back(std::uint32_t tag, std::size_t bytes) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  // Tag and size must match an earlier successful take(); both counts are unsigned and would wrap
  // below zero.
  b.used -= bytes;
  --b.live[tag];
}

std::size_t live(std::uint32_t tag) {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  auto it = b.live.find(tag);
  return it == b.live.end() ? 0 : it->second;
}

std::size_t used() {
  auto& b = books();
  std::lock_guard lock(b.mutex);
  return b.used;
}

}  // namespace ulvor::platform::wdm::pool
