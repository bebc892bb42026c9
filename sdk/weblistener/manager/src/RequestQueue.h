#pragma once
// The REST listener's connection pool: requests already read whole, from any of its ports,
// wait here in the order they came for one of its threads, which serves each (waiting for the
// SDK's executor as the request handlers do) and hands the answer back. Its threads are made
// as requests come, up to their number, and live until the queue ends, so that an idle
// listener has none. Any thread may add; the owner's thread ends it, after no more is added.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace WebCallWatcher {

// The pool's threads: as many requests are served at once.
inline constexpr std::size_t kPoolThreads = 16;
// The most requests that wait for a thread while every thread serves one; a request past them
// is closed unanswered.
inline constexpr std::size_t kMaxWaitingRequests = 64;

class RequestQueue {
 public:
  explicit RequestQueue(std::size_t threads = kPoolThreads, std::size_t waiting = kMaxWaitingRequests);
  // Drops what waits and joins the threads once their requests are served.
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // False when every thread serves a request and as many more wait already: the work is not
  // taken.
  bool add(std::function<void()> work);

 private:
  void serve(std::size_t number);

  const std::size_t _threads;
  const std::size_t _most;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::deque<std::function<void()>> _waiting;
  std::vector<std::thread> _pool;
  // Threads that wait for a request, and those that serve one.
  std::size_t _idle = 0;
  std::size_t _serving = 0;
  bool _ending = false;
};

}  // namespace WebCallWatcher
