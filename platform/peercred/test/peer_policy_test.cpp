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

sockaddr_storage v4(const char* address, std::uint16_t port) {
  sockaddr_storage s{};
  auto& in = reinterpret_cast<sockaddr_in&>(s);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &in.sin_addr);
  return s;
}

sockaddr_storage v6(const char* address, std::uint16_t port) {
  sockaddr_storage s{};
  auto& in6 = reinterpret_cast<sockaddr_in6&>(s);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  ::inet_pton(AF_INET6, address, &in6.sin6_addr);
  return s;
}

// Rows as the kernel writes them (little-endian): a listener on 127.0.0.1:41090 (0xA082),
// the server's accepted end, the peer's end (uid 1000), a time-wait end of another peer.
constexpr const char* kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:A082 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 4711 1 0 100 0 0 10 0\n"
    "   1: 0100007F:A082 0100007F:D431 01 00000000:00000000 00:00000000 00000000     0        0 4712 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:D431 0100007F:A082 01 00000000:00000000 00:00000000 00000000  1000        0 4713 1 0 20 4 30 10 -1\n"
    "   3: 0100007F:D432 0100007F:A082 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0\n";

constexpr const char* kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:D431 00000000000000000000000001000000:A082 01 00000000:00000000 00:00000000 00000000  1001        0 5713 1 0 20 4 30 10 -1\n"
    "   1: 0000000000000000FFFF00000100007F:D433 0000000000000000FFFF00000100007F:A082 01 00000000:00000000 00:00000000 00000000  1002        0 5714 1 0 20 4 30 10 -1\n";

TEST(FindPeerOwner, ReadsTheRowOfThePeersEnd) {
  struct Case {
    const char* name;
    const char* table;
    sockaddr_storage peer;
    sockaddr_storage ours;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"the peer's row", kTcpTable, v4("127.0.0.1", 0xD431), v4("127.0.0.1", 0xA082), 1000},
      {"never our own end", kTcpTable, v4("127.0.0.1", 0xA082), v4("127.0.0.1", 0xD431), 0},
      {"a time-wait end has no owner", kTcpTable, v4("127.0.0.1", 0xD432), v4("127.0.0.1", 0xA082), std::nullopt},
      {"no row", kTcpTable, v4("127.0.0.1", 0xD499), v4("127.0.0.1", 0xA082), std::nullopt},
      {"another server port", kTcpTable, v4("127.0.0.1", 0xD431), v4("127.0.0.1", 0xA083), std::nullopt},
      {"IPv6 loopback", kTcp6Table, v6("::1", 0xD431), v6("::1", 0xA082), 1001},
      {"IPv4 seen by a dual-stack socket", kTcp6Table, v6("::ffff:127.0.0.1", 0xD433), v6("::ffff:127.0.0.1", 0xA082),
       1002},
      {"a mapped peer in the IPv4 table", kTcpTable, v6("::ffff:127.0.0.1", 0xD431), v6("::ffff:127.0.0.1", 0xA082),
       1000},
      {"garbage", "heading\nnot a row\n1: x y z\n", v4("127.0.0.1", 1), v4("127.0.0.1", 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(findPeerOwner(c.table, c.peer, c.ours), c.owner);
  }
}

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
    EXPECT_EQ(PeerPolicy(c.self, [users = c.sessions] { return users; }).allows(c.peer), c.allowed);
  }
  EXPECT_FALSE(PeerPolicy(0, nullptr).allows(1000));
}

class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof in;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&in), &size);
    port_ = ntohs(in.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int accept() const { return ::accept(fd_, nullptr, nullptr); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

int connectTo(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PeerOwner, FindsTheUserOfARealConnection) {
  LoopbackListener listener;
  const int client = connectTo(listener.port());
  ASSERT_GE(client, 0);
  const int served = listener.accept();
  ASSERT_GE(served, 0);
  EXPECT_EQ(peerOwner(served), ::geteuid());
  const auto decision = processPeerPolicy().checkConnection(served);
  EXPECT_TRUE(decision.allowed);
  ::close(served);
  ::close(client);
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
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken_.push_back(fd);
    error_ = errno;
  }
  ~OutOfDescriptors() {
    for (const int fd : taken_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was_);
  }
  OutOfDescriptors(const OutOfDescriptors&) = delete;
  OutOfDescriptors& operator=(const OutOfDescriptors&) = delete;
  int error() const { return error_; }

 private:
  rlimit was_{};
  std::vector<int> taken_;
  int error_ = 0;
};

TEST(PeerOwner, AProcessOutOfDescriptorsSaysWhyItsLookupsFailOnceUntilOneSucceeds) {
  LoopbackListener listener;
  const int client = connectTo(listener.port());
  ASSERT_GE(client, 0);
  const int served = listener.accept();
  ASSERT_GE(served, 0);
  const PeerPolicy policy(::geteuid(), [] { return std::vector<uid_t>{}; });
  const std::string cause = "Refused local peers: the peer lookup cannot open /proc/net/tcp (Too many open files)";
  // Twice out of descriptors, a lookup that succeeds between.
  for (const char* round : {"first", "after a lookup that succeeded"}) {
    SCOPED_TRACE(round);
    std::vector<PeerDecision> refused;
    {
      const OutOfDescriptors out;
      ASSERT_EQ(out.error(), EMFILE);
      for (int i = 0; i < 3; ++i) refused.push_back(policy.checkConnection(served));
    }
    for (const auto& decision : refused) {
      EXPECT_FALSE(decision.allowed);
      EXPECT_EQ(decision.uid, std::nullopt);
    }
    EXPECT_EQ(refusalText(refused[0]), cause);
    EXPECT_EQ(refusalText(refused[1]), "");
    EXPECT_EQ(refusalText(refused[2]), "");
    const auto servedAgain = policy.checkConnection(served);
    EXPECT_TRUE(servedAgain.allowed);
    EXPECT_EQ(servedAgain.lookupProblem, "");
  }
  ::close(served);
  ::close(client);
}

TEST(PeerOwner, AnotherUsersConnectionIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  LoopbackListener listener;
  int ready[2];
  int looked[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(looked), 0);
  const pid_t child = ::fork();
  if (child == 0) {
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
  const auto decision = PeerPolicy(0, [] { return std::vector<uid_t>{}; }).checkConnection(served);
  EXPECT_EQ(decision.uid, kNobody);
  EXPECT_FALSE(decision.allowed);
  (void)!::write(looked[1], &byte, 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ::close(served);
  for (const int fd : {ready[0], ready[1], looked[0], looked[1]}) ::close(fd);
}

}  // namespace
}  // namespace ulvor::platform::peercred
