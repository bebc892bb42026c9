// ulvor-private-network PROGRAM [ARGUMENT ...]: runs a test program in a network and mount
// namespace of its own, so that the agents and SDK hosts it starts as root meet no other
// test's on their fixed ports or their single-instance marks. There the loopback is up, the
// ports the machine keeps from the ephemeral range (the local servers' fixed ports, which
// scripts/install-deps.sh reserves) are kept there too, and /run/ulvorlink, root's folder of
// marks, is a tmpfs of its own.
// The program finds ULVOR_PRIVATE_NETWORK set to the namespace's inode there, so that what
// would order it against other tests on a port (FixedPortLock) knows it has none. Where no
// namespace may be made (not root, or a container that forbids it) the program runs as it
// is; a namespace made but not set up ends the run saying why, exit status 125.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kSetUpFailed = 125;
constexpr const char* kReservedPorts = "/proc/sys/net/ipv4/ip_local_reserved_ports";
constexpr const char* kMarkFolder = "/run/ulvorlink";

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "ulvor-private-network: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(kSetUpFailed);
}

void bringLoopbackUp() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket to set the loopback up with");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0) fail("cannot read the loopback's flags");
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0) fail("cannot set the loopback up");
  ::close(fd);
}

// The namespace's file reads and writes the namespace's own list: read it before the
// unshare to have the machine's. The list is one short line.
std::string reservedPorts() {
  char list[4096];
  const int fd = ::open(kReservedPorts, O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the machine's reserved ports");
  const ssize_t got = ::read(fd, list, sizeof list);
  ::close(fd);
  if (got < 0 || got == static_cast<ssize_t>(sizeof list)) fail("cannot read the machine's reserved ports");
  return std::string(list, static_cast<std::size_t>(got));
}

void reservePorts(const std::string& list) {
  const int fd = ::open(kReservedPorts, O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the reserved ports");
  if (::write(fd, list.data(), list.size()) != static_cast<ssize_t>(list.size())) fail("cannot reserve the ports");
  ::close(fd);
}

void ownMarkFolder() {
  if (::mkdir(kMarkFolder, 0755) != 0 && errno != EEXIST) fail(std::string("cannot make ") + kMarkFolder);
  if (::mount("none", kMarkFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    fail(std::string("cannot mount a tmpfs on ") + kMarkFolder);
}

// In the namespace just made: what the test finds there.
void setUp(const std::string& machinesReservedPorts) {
  // Nothing mounted here reaches the machine's namespace.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
  bringLoopbackUp();
  reservePorts(machinesReservedPorts);
  ownMarkFolder();
  struct stat own {};
  if (::stat("/proc/self/ns/net", &own) != 0) fail("cannot look at the network namespace");
  if (::setenv("ULVOR_PRIVATE_NETWORK", std::to_string(own.st_ino).c_str(), 1) != 0) fail("cannot say the namespace");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ulvor-private-network PROGRAM [ARGUMENT ...]\n");
    return 2;
  }
  if (::geteuid() == 0) {
    const std::string machines = reservedPorts();
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) setUp(machines);
  }
  ::execvp(argv[1], argv + 1);
  fail(std::string("cannot run ") + argv[1]);
}
