#pragma once
// The device's end of a byte stream (a pty master, one end of a socket pair) served by a
// thread of its own: every chunk the host writes goes to the handler, whose answer (if
// any) is written back. The test may also write unsolicited bytes or hang up.
// The handler runs on the peer's thread. Stopped and joined by the destructor.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/fdio/cancellable_wait.h"

namespace ulvor::platform::sim {

class StreamPeer {
 public:
  using bytes_t = std::vector<uint8_t>;
  using handler_t = std::function<bytes_t(const bytes_t& received)>;

  // Takes ownership of `fd`.
  explicit StreamPeer(int fd);
  ~StreamPeer();
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  void on_receive(handler_t handler);
  void send(const bytes_t& bytes);
  // Closes the device's end: the host sees the device go away.
  void hang_up();
  // Everything the host has written so far.
  bytes_t received() const;

 private:
  void run();
  int fd_;
  mutable std::mutex mutex_;
  handler_t handler_;
  bytes_t received_;
  bool closed_ = false;
  fdio::CancelSource stop_;
  std::thread thread_;
};

}  // namespace ulvor::platform::sim
