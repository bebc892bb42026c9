#pragma once
// Non-paged pool allocations under a four-character tag, and lookaside lists of
// fixed-size entries over them. The pool is fixed in size, so "out of memory" is a
// real outcome: whatever else holds the pool (another driver, a test) leaves the
// paths that answer STATUS_INSUFFICIENT_RESOURCES to run. The books are process-wide
// and safe from any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace ulvor::platform::wdm {

// 'HCId' written as the kernel writes tags: the first character in the lowest byte.
constexpr std::uint32_t pool_tag(const char (&t)[5]) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(t[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(t[3])) << 24;
}

namespace pool {
// Bytes the whole non-paged pool may hold at once.
constexpr std::size_t kNonPagedBytes = 64u << 20;

// Takes `bytes` from the pool for `tag`; false when the pool has not that much left.
bool take(std::uint32_t tag, std::size_t bytes);
void give_back(std::uint32_t tag, std::size_t bytes);

// Allocations with `tag` alive now.
std::size_t live(std::uint32_t tag);
// Bytes the pool holds now, under every tag.
std::size_t used();
}  // namespace pool

template <class T>
struct PoolDeleter {
  std::uint32_t tag = 0;
  void operator()(T* p) const {
    p->~T();
    ::operator delete(static_cast<void*>(p));
    pool::give_back(tag, sizeof(T));
  }
};

template <class T>
using PoolPtr = std::unique_ptr<T, PoolDeleter<T>>;

// Constructs a T in the pool under `tag`; empty when the allocation fails.
template <class T, class... Args>
PoolPtr<T> pool_new(std::uint32_t tag, Args&&... args) {
  if (!pool::take(tag, sizeof(T))) return PoolPtr<T>(nullptr, PoolDeleter<T>{tag});
  void* raw = ::operator new(sizeof(T), std::nothrow);
  if (!raw) {
    pool::give_back(tag, sizeof(T));
    return PoolPtr<T>(nullptr, PoolDeleter<T>{tag});
  }
  return PoolPtr<T>(new (raw) T(std::forward<Args>(args)...), PoolDeleter<T>{tag});
}

// Entries of one type and tag; allocate() fails like pool_new. The list keeps no
// cache of its own here: an entry goes back to the pool when its pointer is dropped.
template <class T>
class LookasideList {
 public:
  explicit LookasideList(std::uint32_t tag) : m_tag(tag) {}
  template <class... Args>
  PoolPtr<T> allocate(Args&&... args) const {
    return pool_new<T>(m_tag, std::forward<Args>(args)...);
  }
  std::uint32_t tag() const { return m_tag; }

 private:
  std::uint32_t m_tag;
};

}  // namespace ulvor::platform::wdm
