#include "platform/sim/stream_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ulvor::platform::sim {

StreamPeer::StreamPeer(int fd) : fd_(fd), thread_([this] { run(); }) {}

StreamPeer::~StreamPeer() {
  stop_.cancel_forever();
  thread_.join();
  hang_up();
}

void StreamPeer::on_receive(handler_t handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void StreamPeer::send(const bytes_t& bytes) {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  size_t done = 0;
  while (done < bytes.size()) {
    // On a socket without SIGPIPE: a remote device whose host has hung up gets an error,
    // never a signal. A pseudo terminal is no socket.
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == ENOTSOCK) {
      n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    }
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return;
    }
  }
}

void StreamPeer::hang_up() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  closed_ = true;
  ::close(fd_);
}

StreamPeer::bytes_t StreamPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

void StreamPeer::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    // A short tick lets hang_up() from the test end the loop without a cancel.
    auto e = stop_.wait(fd_, POLLIN, std::chrono::milliseconds(20));
    if (e == std::errc::operation_canceled) return;
    if (e) continue;
    uint8_t buf[4096];
    ssize_t n;
    handler_t handler;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return;
      }
      received_.insert(received_.end(), buf, buf + n);
      handler = handler_;
    }
    if (handler) {
      auto answer = handler(bytes_t(buf, buf + n));
      if (!answer.empty()) send(answer);
    }
  }
}

}  // namespace ulvor::platform::sim
