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
  const auto now = std::chrono::steady_clock::now();
  if (pending_) {
    // Another request within the window moves the refresh to a window after it, but never
    // past the longest hold from the first.
    due_ = std::min(now + window_, latest_);
    return;
  }
  pending_ = true;
  due_ = now + window_;
  latest_ = now + window_ * kMostWindowsHeld;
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
    // Requests within the window join this refresh and may move it; a cancel ends the wait.
    // The wait reads its deadline with the lock given up: it gets a copy.
    for (auto due = due_; !stop.stop_requested() && std::chrono::steady_clock::now() < due; due = due_)
      wake_.wait_until(lock, stop, due, [] { return false; });
    if (stop.stop_requested()) break;
    pending_ = false;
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
