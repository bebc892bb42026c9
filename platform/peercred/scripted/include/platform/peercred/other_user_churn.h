#pragma once
// For tests: another local user's processes that open and close connections to one local
// server as fast as each one's loop can (paced in sanitizer builds, below), as a hostile or
// broken program of that user would. Each process drops to the other user's uid and gid and
// loops until stopped: it connects to 127.0.0.1:port and either closes at once (the server
// finds the peer gone when it looks) or waits for the server to close the connection first
// (the server finds its owner). The counts are kept in memory the processes share, so the test
// reads them while they run. Needs root; header only (target PlatformPeerCredProbe); made and
// used on the test's thread.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/peercred/other_user_probe.h"

namespace ulvor::platform::peercred::testing {

// Under a sanitizer the server's accept and peer lookup run many times slower while the kernel
// still makes connections at full speed, so a churn at full speed outruns any accept loop and
// fills the listening socket's queue, where every other connection waits behind it whatever
// the server does. There each process churns at most 250 connections a second (one each
// kSanitizedChurnGapNs), still more than a program that reconnects in a loop makes; elsewhere
// as fast as it can.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr long kSanitizedChurnGapNs = 4'000'000;
#else
inline constexpr long kSanitizedChurnGapNs = 0;
#endif

class OtherUserChurn {
 public:
  // `closing` processes close each connection at once, `waiting` ones wait for the server's
  // close (at most `serverCloseWaitMs`, a failure's bound).
  OtherUserChurn(std::uint16_t port, std::size_t closing, std::size_t waiting, int serverCloseWaitMs = 20000) {
    void* shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) return;
    counts_ = new (shared) Counts{};
    if (::pipe(stop_) != 0) return;
    for (std::size_t i = 0; i < closing + waiting; ++i) {
      const bool waits = i >= closing;
      const pid_t child = ::fork();
      if (child == 0) run(port, waits, serverCloseWaitMs);
      if (child > 0) children_.push_back(child);
    }
  }
  ~OtherUserChurn() {
    stop();
    if (counts_) ::munmap(counts_, sizeof(Counts));
  }
  OtherUserChurn(const OtherUserChurn&) = delete;
  OtherUserChurn& operator=(const OtherUserChurn&) = delete;

  std::size_t processes() const { return children_.size(); }
  // Connections made so far: all, and those whose close the server made first.
  std::uint64_t connections() const { return counts_ ? counts_->connections.load() : 0; }
  std::uint64_t closedByTheServer() const { return counts_ ? counts_->closedByTheServer.load() : 0; }
  // The processes that have made a connection at least once.
  std::uint64_t started() const { return counts_ ? counts_->started.load() : 0; }
  // Processes that could not drop to the other user.
  std::uint64_t failed() const { return counts_ ? counts_->failed.load() : 0; }

  // Ends the processes once their connection in hand is closed; the counts stay.
  void stop() {
    if (stop_[1] >= 0) ::close(stop_[1]);
    stop_[1] = -1;
    for (const pid_t child : children_) {
      int status = 0;
      ::waitpid(child, &status, 0);
    }
    children_.clear();
    if (stop_[0] >= 0) ::close(stop_[0]);
    stop_[0] = -1;
  }

 private:
  struct Counts {
    std::atomic<std::uint64_t> connections{0};
    std::atomic<std::uint64_t> closedByTheServer{0};
    std::atomic<std::uint64_t> started{0};
    std::atomic<std::uint64_t> failed{0};
  };
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "counts shared between processes");

  // The child's loop: only async-signal-safe calls, as the parent may have other threads.
  [[noreturn]] void run(std::uint16_t port, bool waits, int serverCloseWaitMs) {
    ::close(stop_[1]);
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
        ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0) {
      counts_->failed.fetch_add(1);
      ::_exit(1);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool first = true;
    for (;;) {
      // The stop pipe reads as ended once the parent has closed its end.
      pollfd stop{stop_[0], POLLIN, 0};
      if (::poll(&stop, 1, 0) != 0) ::_exit(0);
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0) ::_exit(2);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        const timespec pause{0, 1000000};
        ::nanosleep(&pause, nullptr);
        continue;
      }
      counts_->connections.fetch_add(1);
      if (first) counts_->started.fetch_add(1);
      first = false;
      if (waits) {
        pollfd closed{fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&closed, 1, serverCloseWaitMs) == 1 && ::recv(fd, &byte, 1, 0) <= 0)
          counts_->closedByTheServer.fetch_add(1);
      }
      ::close(fd);
      if (kSanitizedChurnGapNs > 0) {
        const timespec gap{0, kSanitizedChurnGapNs};
        ::nanosleep(&gap, nullptr);
      }
    }
  }

  Counts* counts_ = nullptr;
  int stop_[2] = {-1, -1};
  std::vector<pid_t> children_;
};

// What a server's log says of the peers it refused: its lines of refusals, and how many
// refusals they say together ("Refused a local peer ..." one, "Refused N more local peers ..." N).
struct RefusalsSaid {
  std::size_t lines = 0;
  std::uint64_t refused = 0;
};

inline RefusalsSaid refusalsSaid(const std::string& log) {
  static const std::regex more("Refused ([0-9]+) more local peers? ");
  RefusalsSaid said;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_search(line, match, more)) {
      ++said.lines;
      said.refused += std::stoull(match[1]);
    } else if (line.find("Refused a local peer") != std::string::npos) {
      ++said.lines;
      ++said.refused;
    }
  }
  return said;
}

}  // namespace ulvor::platform::peercred::testing
