// ulvor-private-network PROGRAM [ARGUMENT ...]: runs a test program in a network and mount
// namespace of its own, so that the agents and SDK hosts it starts as root meet no other
// test's on their fixed ports or their single-instance marks. There the loopback is up, the
// local servers' fixed ports are kept from the ephemeral range as the install script keeps
// them on the machine, and /run/ulvorlink, root's folder of marks, is a tmpfs of its own.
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
// As scripts/install-deps.sh reserves them on the machine.
constexpr const char* kReservedPorts = "41081-41091,58009-58010";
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

void reservePorts() {
  const int fd = ::open("/proc/sys/net/ipv4/ip_local_reserved_ports", O_WRONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open the reserved ports");
  const std::size_t length = std::strlen(kReservedPorts);
  if (::write(fd, kReservedPorts, length) != static_cast<ssize_t>(length)) fail("cannot reserve the fixed ports");
  ::close(fd);
}

void ownMarkFolder() {
  if (::mkdir(kMarkFolder, 0755) != 0 && errno != EEXIST) fail(std::string("cannot make ") + kMarkFolder);
  if (::mount("none", kMarkFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
    fail(std::string("cannot mount a tmpfs on ") + kMarkFolder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ulvor-private-network PROGRAM [ARGUMENT ...]\n");
    return 2;
  }
  if (::geteuid() == 0 && ::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) {
    // Nothing mounted here reaches the machine's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
    bringLoopbackUp();
    reservePorts();
    ownMarkFolder();
    struct stat own {};
    if (::stat("/proc/self/ns/net", &own) != 0) fail("cannot look at the network namespace");
    if (::setenv("ULVOR_PRIVATE_NETWORK", std::to_string(own.st_ino).c_str(), 1) != 0) fail("cannot say the namespace");
  }
  ::execvp(argv[1], argv + 1);
  fail(std::string("cannot run ") + argv[1]);
}
