#pragma once
// A connected stream socket (an RFCOMM channel, or a simulated peer's end) with
// per-call time limits and a cancel that ends the requests in progress and leaves the
// socket usable. A reader and a writer may use it from two threads at once.
// Closed by the destructor.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <system_error>

#include "platform/fdio/cancellable_wait.h"

namespace ulvor::platform::rfcomm {

using timeout_t = std::optional<std::chrono::milliseconds>;

// How one connection attempt ended.
enum class connect_stage_e {
  connected,       // at once or within the time limit
  request_failed,  // connect() itself refused to start
  wait_failed,     // waiting for the outcome failed
  timed_out,       // no outcome within the time limit
  refused,         // the peer or the stack refused: `error` holds the reason
};

struct connect_result_t {
  connect_stage_e stage = connect_stage_e::connected;
  std::error_code error;
};

class StreamSocket {
 public:
  // Takes ownership of a socket; it is switched to non-blocking mode.
  StreamSocket(int fd, uint32_t mtu);
  ~StreamSocket();
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;

  // One non-blocking connect within `timeout`.
  connect_result_t connect(const sockaddr* address, socklen_t length, std::chrono::milliseconds timeout);

  // A receive of 0 bytes with no error means the peer closed the connection.
  std::error_code recv(std::span<uint8_t> buffer, timeout_t timeout, size_t& received);
  // Sends what the socket takes at once after it becomes writable (possibly a part).
  std::error_code send(std::span<const uint8_t> data, timeout_t timeout, size_t& sent);
  void cancel();

  uint32_t mtu() const { return mtu_; }
  int fd() const { return fd_; }

 private:
  int fd_;
  uint32_t mtu_;
  fdio::CancelSource cancel_;
};

}  // namespace ulvor::platform::rfcomm
