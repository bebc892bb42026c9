#include "RefreshCoalescer.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "CoreUtil/ILogHub.h"
#include "RouterState.h"

namespace ulvor::ulvorlink::uimsg {

RefreshCoalescer::RefreshCoalescer(std::function<void()> refresh, std::chrono::milliseconds window)
    : refresh_(std::move(refresh)), window_(window) {}

RefreshCoalescer::~RefreshCoalescer() { cancel(); }

void RefreshCoalescer::request() {
  std::lock_guard lock(mutex_);
  if (pending_) return;  // joins the refresh already due
  pending_ = true;
  const auto now = std::chrono::steady_clock::now();
  // At once when the last refresh began a window ago or more; otherwise at that window's end.
  due_ = lastStart_ ? std::max(now, *lastStart_ + window_) : now;
  if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  wake_.notify_all();
}

void RefreshCoalescer::cancel() {
  std::jthread ending;
  {
    std::lock_guard lock(mutex_);
    pending_ = false;
    ending = std::move(thread_);
  }
  // The jthread asks its stop and joins as it goes; the thread never takes this path.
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
    lock.unlock();
    try {
      refresh_();
    } catch (const std::exception& e) {
      logLine(kLogException, "RefreshCoalescer::run", e.what());
    }
    lock.lock();
  }
}

}  // namespace ulvor::ulvorlink::uimsg
