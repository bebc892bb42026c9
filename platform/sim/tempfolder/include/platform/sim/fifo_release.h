#pragma once
// For a test of a call that must not wait on a FIFO in a file's place: whether the call ends
// without a peer ever opening the FIFO's other end. A call that waits is let go at the end of
// the patience (the test opens both ends, drains what it is sent and sends some bytes), so
// that a fault fails the test instead of leaving it waiting. Header only.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace ulvor::platform::sim {

inline bool endsWithoutAFifoPeer(const std::filesystem::path& fifo, const std::function<void()>& call) {
  std::packaged_task<void()> task(call);
  auto done = task.get_future();
  std::thread caller(std::move(task));
  const bool ended = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!ended) {
    ::signal(SIGPIPE, SIG_IGN);
    char sink[4096];
    while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      const int peer = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (peer < 0) continue;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      while (::read(peer, sink, sizeof sink) > 0) {
      }
      // A reader that holds both ends itself waits for bytes, not for an end.
      const std::vector<char> bytes(sizeof sink, 'x');
      (void)!::write(peer, bytes.data(), bytes.size());
      ::close(peer);
    }
  }
  caller.join();
  return ended;
}

}  // namespace ulvor::platform::sim
