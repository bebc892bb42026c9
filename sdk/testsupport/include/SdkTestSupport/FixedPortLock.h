#pragma once
// Held by a test that needs one fixed port of the machine (a spawned talv-sdk-host
// listens on its real UI port). The lock is a file in the system's temporary folder,
// named by the port, locked with flock(2): tests of every build on this machine that want
// the same port (the release and asan suites run side by side) take their turns. A test in
// a network namespace of its own (ulvor-private-network says so in ULVOR_PRIVATE_NETWORK)
// has the port to itself and takes no lock.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sdk_test {

class FixedPortLock {
 public:
  explicit FixedPortLock(std::uint16_t port)
      : m_path(std::filesystem::temp_directory_path() / ("ulvor-fixed-port-" + std::to_string(port) + ".lock")) {
    if (inOwnNetworkNamespace()) return;
    // Not inherited by spawned programs, which would otherwise keep the lock.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) throw std::runtime_error("cannot open " + m_path.string());
    // Whoever made it, under whatever umask, every user's tests share it.
    struct stat made {};
    if (::fstat(m_fd, &made) == 0 && made.st_uid == ::geteuid()) (void)::fchmod(m_fd, 0666);
    while (::flock(m_fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(m_fd);
        throw std::runtime_error("cannot lock " + m_path.string());
      }
    }
  }
  ~FixedPortLock() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  FixedPortLock(const FixedPortLock&) = delete;
  FixedPortLock& operator=(const FixedPortLock&) = delete;

 private:
  // Whether this process runs in the network namespace ulvor-private-network made for its
  // test (a child in a namespace of its own inherits the variable, not the namespace).
  static bool inOwnNetworkNamespace() {
    const char* own = std::getenv("ULVOR_PRIVATE_NETWORK");
    struct stat here {};
    return own != nullptr && ::stat("/proc/self/ns/net", &here) == 0 && std::to_string(here.st_ino) == own;
  }

  std::filesystem::path m_path;
  int m_fd = -1;
};

}  // namespace sdk_test
