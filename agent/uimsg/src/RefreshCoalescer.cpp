#include "RefreshCoalescer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "CoreUtil/ILogHub.h"
#include "RouterState.h"

namespace ulvor::ulvorlink::uimsg {
namespace {

void runLogged(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    logLine(kLogException, "RefreshCoalescer::run", e.what());
  }
}

}  // namespace

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, std::chrono::milliseconds window)
    : refresh_(std::move(refresh)), window_(window) {}

// At the process's end nothing is left to send to: the sends still waiting are dropped.
RefreshCoalescer::~RefreshCoalescer() { stop(); }

void RefreshCoalescer::request() {
  std::lock_guard lock(mutex_);
  ++asked_;
  if (pending_) return;  // joins the refresh already due
  pending_ = true;
  const auto now = std::chrono::steady_clock::now();
  // At once when the last refresh began a window ago or more; otherwise at that window's end.
  due_ = lastStart_ ? std::max(now, *lastStart_ + window_) : now;
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  wake_.notify_all();
}

void RefreshCoalescer::inOrder(std::function<void()> send) {
  {
    std::lock_guard lock(mutex_);
    // Waiting sends go first even once their refresh is made: the thread is on its way to them.
    if (refreshed_ < asked_ || sending_ || !waiting_.empty()) {
      waiting_.push_back({asked_, std::move(send)});
      return;
    }
  }
  send();
}

std::deque<RefreshCoalescer::Waiting> RefreshCoalescer::stop() {
  std::jthread ending;
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
    ending = std::move(thread_);
  }
  // Asked to stop and joined outside the lock; the thread never takes this path.
  if (ending.joinable()) {
    ending.request_stop();
    ending.join();
  }
  std::lock_guard lock(mutex_);
  // A request from another thread meanwhile started the thread again: the sends wait for it.
  if (thread_.joinable()) return {};
  refreshed_ = asked_;
  return std::exchange(waiting_, {});
}

void RefreshCoalescer::cancel() {
  for (auto& w : stop()) runLogged(w.send);
}

void RefreshCoalescer::sendReady(std::unique_lock<std::mutex>& lock) {
  sending_ = true;
  while (!waiting_.empty() && waiting_.front().after <= refreshed_) {
    auto send = std::move(waiting_.front().send);
    waiting_.pop_front();
    lock.unlock();
    runLogged(send);
    lock.lock();
  }
  sending_ = false;
}

void RefreshCoalescer::run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (!wake_.wait(lock, stop, [this] { return pending_; })) break;
    // A cancel ends the wait. The wait reads its deadline with the lock given up: it gets a copy.
    const auto due = due_;
    wake_.wait_until(lock, stop, due, [] { return false; });
    if (stop.stop_requested()) break;
    // Cleared before the refresh runs, so that a request made while it runs is not lost.
    pending_ = false;
    lastStart_ = std::chrono::steady_clock::now();
    // The refresh reads the list after every request made so far.
    const auto covered = asked_;
    lock.unlock();
    runLogged(refresh_);
    lock.lock();
    refreshed_ = covered;
    sendReady(lock);
  }
}

}  // namespace ulvor::ulvorlink::uimsg
