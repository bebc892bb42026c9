#pragma once
// Held by a test that needs one fixed port of the machine (a spawned talv-sdk-host
// listens on its real UI port). The lock is a file in the system's temporary folder,
// named by the port and the network namespace the port is in, locked with flock(2): tests
// of every build on this machine that want the same port of one namespace (the release and
// asan suites run side by side) take their turns; a test in a namespace of its own
// (ulvor-private-network) waits for none.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace sdk_test {

class FixedPortLock {
 public:
  explicit FixedPortLock(std::uint16_t port)
      : m_path(std::filesystem::temp_directory_path() /
               ("ulvor-fixed-port-" + std::to_string(port) + namespaceSuffix() + ".lock")) {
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
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
  }
  FixedPortLock(const FixedPortLock&) = delete;
  FixedPortLock& operator=(const FixedPortLock&) = delete;

 private:
  // "-net<inode>" of this process's network namespace; empty where it can't be told.
  static std::string namespaceSuffix() {
    struct stat own {};
    if (::stat("/proc/self/ns/net", &own) != 0) return {};
    return "-net" + std::to_string(own.st_ino);
  }

  std::filesystem::path m_path;
  int m_fd = -1;
};

}  // namespace sdk_test
