/*
 * Runs connect, recv and send on a non-blocking descriptor and does the waiting in a separate
 * cancellable wait, which is where time limits and cancels take effect. recv and send follow one
 * pattern: wait for readiness, try the call, and wait again if the readiness proved false.
 */
#include "platform/rfcomm/stream_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace ulvor::platform::rfcomm {

using fdio::errno_code;

StreamSocket::StreamSocket(int fd, uint32_t mtu) : fd_(fd), mtu_(mtu) {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

StreamSocket::~StreamSocket() {
  // Comes before the close, since a closed descriptor's number may be handed to another file.
  cancel_.cancel_forever();
  ::close(fd_);
}

connect_result_t StreamSocket::connect(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout) {
  int r;
  do {
    r = ::connect(fd_, address, length);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return {connect_stage_e::connected, {}};
  if (errno != EINPROGRESS && errno != EAGAIN) {
    // Refusals the stack knows at once are the peer's answer, not a failed request.
    if (errno == ECONNREFUSED || errno == EHOSTDOWN || errno == EHOSTUNREACH || errno == ENOENT)
      return {connect_stage_e::refused, errno_code(errno)};
    return {connect_stage_e::request_failed, errno_code(errno)};
  }
  if (auto e = cancel_.wait(fd_, POLLOUT, timeout)) {
    return {e == std::errc::timed_out ? connect_stage_e::timed_out : connect_stage_e::wait_failed, e};
  }
  // Becoming writable only says that the attempt has ended; SO_ERROR tells how, with 0 for
  // success.
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0)
    return {connect_stage_e::refused, errno_code(errno)};
  if (so_error != 0) return {connect_stage_e::refused, errno_code(so_error)};
  return {connect_stage_e::connected, {}};
}

std::error_code StreamSocket::recv(std::span<uint8_t> buffer, timeout_t timeout, size_t& received) {
  received = 0;
  // Fixed once, so that retries share one limit: if 30 of 100 ms pass before a false wakeup, the
  // next wait gets about 70.
  const auto deadline = fdio::deadline_after(timeout);
  for (;;) {
    if (auto e = cancel_.wait(fd_, POLLIN, fdio::remaining(deadline))) return e;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n >= 0) {
      received = static_cast<size_t>(n);
      return {};
    }
    if (errno != EAGAIN && errno != EINTR) return errno_code(errno);
  }
}

std::error_code StreamSocket::send(std::span<const uint8_t> data, timeout_t timeout, size_t& sent) {
  sent = 0;
  const auto deadline = fdio::deadline_after(timeout);
  for (;;) {
    if (auto e = cancel_.wait(fd_, POLLOUT, fdio::remaining(deadline))) return e;
    // Without MSG_NOSIGNAL, sending to a closed peer would raise SIGPIPE, which by default ends
    // the process, instead of returning EPIPE.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      sent = static_cast<size_t>(n);
      return {};
    }
    if (errno != EAGAIN && errno != EINTR) return errno_code(errno);
  }
}

void StreamSocket::cancel() { cancel_.cancel(); }

}  // namespace ulvor::platform::rfcomm
