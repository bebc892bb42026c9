/*
 * Tests the rule for who is let in with made-up users, then the peer lookup on real loopback
 * connections. Client and server mostly share the process, so the owner expected is the test's own
 * effective uid; for a foreign owner a forked child connects as kNobody. Along the way the tests
 * hold apart three outcomes that refuse a connection: a uid that is not allowed, a peer that has
 * gone, and a lookup that could not be made. LoopbackListener, connectTo() and OutOfDescriptors
 * set up the situations.
 */
#include "platform/peercred/peer_policy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/peercred/socket_table.h"

namespace ulvor::platform::peercred {
namespace {

constexpr uid_t kNobody = 65534;

TEST(PeerPolicy, AllowsTheOwnUserRootAndForRootTheActiveSessionsUsers) {
  using Users = std::vector<uid_t>;
  struct Case {
    uid_t self;
    Users sessions;
    uid_t peer;
    bool allowed;
  };
  const Case cases[] = {
      {1000, {1000}, 1000, true},
      {1000, {1000}, 1001, false},
      // The agent's system service reaching a user's SDK host.
      {1000, {1000}, 0, true},
      {1000, {}, 0, true},
      // Two users logged in at once (a second seat, a fast user switch): a program of
      // one of them never serves the other.
      {1000, {1000, 1001}, 1001, false},
      {0, {1000}, 0, true},
      {0, {1000}, 1000, true},
      {0, {1000}, 1001, false},
      {0, {1000, 1001}, 1001, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.self) + " serving " + std::to_string(c.peer) + " beside " +
                 std::to_string(c.sessions.size()) + " session users");
    // The fixed list takes the place of the logged-in users, so the result does not depend on the
    // machine.
    EXPECT_EQ(PeerPolicy(c.self, [users = c.sessions] { return users; }).allows(c.peer), c.allowed);
  }
  // With no function to ask, root serves only root.
  EXPECT_FALSE(PeerPolicy(0, nullptr).allows(1000));
}

// A listener on a loopback address of the family (on the IPv6 wildcard, a dual-stack one
// that takes IPv4 connections too), on a port the system picks.
class LoopbackListener {
 public:
  explicit LoopbackListener(int family = AF_INET, const char* address = "127.0.0.1") : family_(family) {
    fd_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s = endpoint(family, address, 0);
    socklen_t size = sizeof s;
    if (family == AF_INET6) {
      // Cleared before the bind, which fixes it: left to the system's default, "::" might take
      // IPv6 alone.
      const int no = 0;
      ::setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    }
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&s), family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) == 0 &&
             ::listen(fd_, 4) == 0;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &size);
    port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(s).sin_port : reinterpret_cast<sockaddr_in6&>(s).sin6_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  bool bound() const { return bound_; }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }
  std::uint16_t port() const { return port_; }

  // Takes the port in host order. The storage is larger than either address, so callers pass the
  // length of the family's own struct to bind or connect.
  static sockaddr_storage endpoint(int family, const char* address, std::uint16_t port) {
    sockaddr_storage s{};
    if (family == AF_INET) {
      auto& in = reinterpret_cast<sockaddr_in&>(s);
      in.sin_family = AF_INET;
      in.sin_port = htons(port);
      ::inet_pton(AF_INET, address, &in.sin_addr);
    } else {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(s);
      in6.sin6_family = AF_INET6;
      in6.sin6_port = htons(port);
      ::inet_pton(AF_INET6, address, &in6.sin6_addr);
    }
    return s;
  }

 private:
  int family_;
  int fd_ = -1;
  bool bound_ = false;
  std::uint16_t port_ = 0;
};

// Gives a descriptor the caller must close, or -1. The kernel completes the handshake for a
// listening socket by itself, so a test can connect first and accept afterwards on one thread.
int connectTo(std::uint16_t port, int family = AF_INET, const char* address = "127.0.0.1") {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto to = LoopbackListener::endpoint(family, address, port);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PeerOwner, FindsTheUserOfARealConnectionOfEitherFamily) {
  struct Case {
    const char* name;
    int listenFamily;
    const char* listenAddress;
    int connectFamily;
    const char* connectAddress;
  };
  const Case cases[] = {
      {"IPv4", AF_INET, "127.0.0.1", AF_INET, "127.0.0.1"},
      {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
      {"IPv4 taken by a dual-stack listener", AF_INET6, "::", AF_INET, "127.0.0.1"},
      {"IPv4 mapped on both ends", AF_INET6, "::", AF_INET6, "::ffff:127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackListener listener(c.listenFamily, c.listenAddress);
    ASSERT_TRUE(listener.bound());
    const int client = connectTo(listener.port(), c.connectFamily, c.connectAddress);
    ASSERT_GE(client, 0);
    const int served = listener.accept();
    ASSERT_GE(served, 0);
    const auto lookup = lookUpPeerOwner(served);
    EXPECT_EQ(lookup.owner, ::geteuid());
    EXPECT_EQ(lookup.problem, "");
    EXPECT_TRUE(processPeerPolicy().checkConnection(served).allowed);
    ::close(served);
    ::close(client);
  }
}

// After a plain close the peer's socket has no inode or is out of the table, while our own end is
// still found, so no problem is reported. After a reset our end is no longer connected and
// getpeername already fails.
TEST(PeerOwner, APeerThatHasGoneHasNoOwnerAndIsRefused) {
  struct Case {
    const char* name;
    bool reset;  // the peer ends with a reset, else with its close (its end left closing)
  };
  for (const Case c : {Case{"closed", false}, Case{"reset", true}}) {
    SCOPED_TRACE(c.name);
    LoopbackListener listener;
    const int client = connectTo(listener.port());
    ASSERT_GE(client, 0);
    const int served = listener.accept();
    ASSERT_GE(served, 0);
    if (c.reset) {
      // Lingering on with a time of 0 makes the close send a reset instead of a normal end.
      const linger now{1, 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    }
    ::close(client);
    // The close has reached our end: it reads as the end of the stream (or the reset).
    char byte = 0;
    (void)!::recv(served, &byte, 1, 0);
    // The kernel shows a closing end as root's: it must not pass for root's peer.
    const auto decision = PeerPolicy(::geteuid(), nullptr).checkConnection(served);
    EXPECT_FALSE(decision.allowed);
    EXPECT_EQ(decision.uid, std::nullopt);
    EXPECT_EQ(decision.lookupProblem, "");
    EXPECT_EQ(refusalText(decision), "Refused a local peer that had gone before its owner was looked up");
    ::close(served);
  }
}

// A Unix socket's address is neither IPv4 nor IPv6, so the lookup ends before it opens a netlink
// socket.
TEST(PeerOwner, NoTcpSocketHasNoOwner) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  const auto lookup = lookUpPeerOwner(pair[0]);
  EXPECT_EQ(lookup.owner, std::nullopt);
  EXPECT_EQ(lookup.problem, "");
  ::close(pair[0]);
  ::close(pair[1]);
}

// Takes every descriptor the process may still open, as a server's idle clients do, and
// gives them back when it goes.
class OutOfDescriptors {
 public:
  OutOfDescriptors() {
    ::getrlimit(RLIMIT_NOFILE, &was_);
    rlimit low = was_;
    // Low enough that filling it takes few descriptors; the ones open now stay open.
    low.rlim_cur = std::min<rlim_t>(256, was_.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &low);
    // dup takes the lowest free number until the limit: with 0 to 9 open and a limit of 256, that
    // makes 246 copies before it fails.
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
    error_ = errno;
  }
  ~OutOfDescriptors() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  // A copy would close the same descriptors a second time.
  OutOfDescriptors(const OutOfDescriptors&) = delete;
  OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;
  int error() const { return error_; }

 private:
  rlimit was_{};
  std::vector<int> taken_;
  int error_ = 0;
};

TEST(PeerOwner, AProcessOutOfDescriptorsRefusesThePeerForThatCauseAndServesItOnceOneIsFree) {
  LoopbackListener listener;
  const int client = connectTo(listener.port());
  ASSERT_GE(client, 0);
  const int served = listener.accept();
  ASSERT_GE(served, 0);
  const PeerPolicy policy(::geteuid(), [] { return std::vector<uid_t>{}; });
  std::optional<PeerDecision> refused;
  {
    // The connection exists already: only the netlink socket of the lookup needs a new descriptor,
    // and its failure is what the decision reports.
    const OutOfDescriptors out;
    ASSERT_EQ(out.error(), EMFILE);
    refused = policy.checkConnection(served);
  }
  EXPECT_FALSE(refused->allowed);
  EXPECT_EQ(refused->uid, std::nullopt);
  EXPECT_EQ(refusalText(*refused),
            "Refused a local peer: the peer lookup cannot open a socket-diagnostics netlink socket (Too many open "
            "files)");
  const auto servedAgain = policy.checkConnection(served);
  EXPECT_TRUE(servedAgain.allowed);
  EXPECT_EQ(servedAgain.lookupProblem, "");
  ::close(served);
  ::close(client);
}

TEST(PeerOwner, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  LoopbackListener listener;
  // `ready` tells the parent that the child has tried to connect, `looked` tells the child that it
  // may leave.
  int ready[2];
  int looked[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(looked), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: without root's uid it could no longer be changed. The socket is made
    // after this, so the kernel records it as kNobody's.
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
    const int fd = connectTo(listener.port());
    char done = 0;
    (void)!::write(ready[1], &done, 1);
    // Held open until the parent has looked.
    (void)!::read(looked[0], &done, 1);
    ::_exit(fd >= 0 ? 0 : 3);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  const int served = listener.accept();
  ASSERT_GE(served, 0);
  // No session users: with kNobody neither root nor listed, even a service of root refuses it.
  const auto decision = PeerPolicy(0, [] { return std::vector<uid_t>{}; }).checkConnection(served);
  EXPECT_EQ(decision.uid, kNobody);
  EXPECT_FALSE(decision.allowed);
  (void)!::write(looked[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // 2 means the child could not change user, 3 that it could not connect.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(served);
  for (const int fd : {ready[0], ready[1], looked[0], looked[1]}) ::close(fd);
}

}  // namespace
}  // namespace ulvor::platform::peercred
