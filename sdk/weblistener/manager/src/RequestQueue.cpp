#include "RequestQueue.h"

#include <pthread.h>

#include <string>
#include <system_error>

namespace WebCallWatcher {

RequestQueue::RequestQueue(std::size_t threads, std::size_t waiting) : _threads(threads), _most(waiting) {}

RequestQueue::~RequestQueue() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(_mutex);
    _ending = true;
    dropped.swap(_waiting);
  }
  _wake.notify_all();
  dropped.clear();
  for (auto& thread : _pool) thread.join();
}

bool RequestQueue::add(std::function<void()> work) {
  std::lock_guard lock(_mutex);
  // What is served and what waits, counted together: a request a woken thread has not taken
  // yet waits still.
  if (_ending || _waiting.size() + _serving >= _threads + _most) return false;
  _waiting.push_back(std::move(work));
  // A thread for each request that no idle thread is there to take.
  if (_waiting.size() > _idle && _pool.size() < _threads) {
    try {
      _pool.emplace_back([this, number = _pool.size()] { serve(number); });
    } catch (const std::system_error&) {
      // No thread to be had: the request waits for one of those there are.
      if (_pool.empty()) {
        _waiting.pop_back();
        return false;
      }
    }
  }
  _wake.notify_one();
  return true;
}

void RequestQueue::serve(std::size_t number) {
  const std::string name = "MorvCC-" + std::to_string(number);
  pthread_setname_np(pthread_self(), name.c_str());
  std::unique_lock lock(_mutex);
  for (;;) {
    ++_idle;
    _wake.wait(lock, [this] { return _ending || !_waiting.empty(); });
    --_idle;
    if (_ending) return;
    auto work = std::move(_waiting.front());
    _waiting.pop_front();
    ++_serving;
    lock.unlock();
    work();
    work = nullptr;
    lock.lock();
    --_serving;
  }
}

}  // namespace WebCallWatcher
