// The accept loop of a real websocketpp server on its own I/O loop, driven one turn at a time,
// the server listening itself or taking its connections from a socket another keeps: a stop
// ends it without a word and leaves the I/O loop no work, whether the loop was waiting for a
// client or pausing after an accept that found no descriptor; and servers on loops of their own
// share one socket's connections, the socket its owner's after they stop.
#include "platform/acceptgate/websocket_accept.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/server.hpp>

namespace ulvor::platform::acceptgate {
namespace {

using Server = websocketpp::server<websocketpp::config::asio>;

// A listening socket on a free port of the loopback address, as a server's owner keeps one.
int listeningSocket(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(fd, 16), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
  port = ntohs(address.sin_port);
  return fd;
}

// A client of the port, connected (the kernel's queue takes it before any accept).
int clientOf(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  return fd;
}

// A server on `io` that counts the connections it starts.
std::shared_ptr<Server> countingServer(asio::io_context& io, int& started) {
  auto server = std::make_shared<Server>();
  server->clear_access_channels(websocketpp::log::alevel::all);
  server->clear_error_channels(websocketpp::log::elevel::all);
  server->init_asio(&io);
  server->set_tcp_pre_init_handler([&started](websocketpp::connection_hdl) { ++started; });
  return server;
}

// Whether the server listens itself or takes its connections from a socket another keeps.
enum class Listens { itself, fromAnothersSocket };

class WebsocketAcceptTest : public ::testing::TestWithParam<Listens> {
 protected:
  void SetUp() override {
    server = countingServer(io, started);
    std::error_code ec;
    if (GetParam() == Listens::itself) {
      server->listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
      port = server->get_local_endpoint(ec).port();
      ASSERT_FALSE(ec);
      accepts = startAccepting(server, gate, ec);
    } else {
      owners = listeningSocket(port);
      accepts = startAcceptingFrom(server, owners, gate, ec);
    }
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(accepts);
  }
  void TearDown() override {
    if (owners >= 0) ::close(owners);
  }

  // Ends the loop as the servers' stops do, then runs what is ready: true when the I/O loop is
  // left no work (nothing waits in it, no pause, no accept).
  bool stopLeavesNoWork() {
    std::error_code ec;
    stopAccepting(*server, accepts, ec);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(listening(*server, *accepts));
    io.poll();
    return io.stopped();
  }

  int connectedClient() const { return clientOf(port); }

  std::vector<std::string> said;
  asio::io_context io;
  int started = 0;
  std::shared_ptr<Server> server;
  // The listening socket's owner's descriptor, when the server takes its connections from it.
  int owners = -1;
  std::shared_ptr<AcceptGate> gate = std::make_shared<AcceptGate>(
      "the test server", kMaxHeldConnections, [this](const std::string& line) { said.push_back(line); });
  std::shared_ptr<AcceptLoop> accepts;
  std::uint16_t port = 0;
};

TEST_P(WebsocketAcceptTest, AStopWhileWaitingForAClientSaysNothingAndLeavesTheLoopNoWork) {
  io.poll();
  EXPECT_FALSE(io.stopped());
  EXPECT_TRUE(stopLeavesNoWork());
  EXPECT_TRUE(said.empty()) << said.front();
  EXPECT_FALSE(server->is_listening());
}

TEST_P(WebsocketAcceptTest, AStopDuringThePauseAfterAnAcceptWithoutDescriptorsEndsThePause) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's runtime needs descriptors of its own (its check of an object's type opens a
  // pipe): a process left with none is checked in the plain build only.
  GTEST_SKIP() << "a process left without descriptors is checked in the plain build";
#endif
  const int client = connectedClient();
  // No descriptor is left for the accept: the limit is at the lowest number free.
  rlimit usual{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &usual), 0);
  const int lowestFree = ::dup(client);
  ASSERT_GE(lowestFree, 0);
  ::close(lowestFree);
  rlimit none = usual;
  none.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  io.poll();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &usual), 0);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "Cannot accept connections on the test server (Too many open files); trying again every " +
                         std::to_string(kAcceptRetry.count()) + " ms");
  // The loop pauses before it tries again, the client still waiting.
  EXPECT_FALSE(io.stopped());

  EXPECT_TRUE(stopLeavesNoWork());
  EXPECT_EQ(said.size(), 1u);
  ::close(client);
}

INSTANTIATE_TEST_SUITE_P(Servers, WebsocketAcceptTest, ::testing::Values(Listens::itself, Listens::fromAnothersSocket),
                         [](const auto& info) {
                           return info.param == Listens::itself ? "Itself" : "FromAnothersSocket";
                         });

// Two servers, each on a loop of its own, take one socket's connections, whichever loop turns
// first; once both have stopped the socket still listens for its owner, and neither takes more.
TEST(WebsocketAcceptFromTest, ServersOnLoopsOfTheirOwnShareOneSocketsConnectionsAndLeaveItToItsOwner) {
  std::uint16_t port = 0;
  const int owners = listeningSocket(port);
  asio::io_context firstLoop, secondLoop;
  int firstStarted = 0, secondStarted = 0;
  auto first = countingServer(firstLoop, firstStarted);
  auto second = countingServer(secondLoop, secondStarted);
  std::vector<std::string> said;
  const auto gate = std::make_shared<AcceptGate>("the test server", kMaxHeldConnections,
                                                 [&](const std::string& line) { said.push_back(line); });
  std::error_code ec;
  const auto firstAccepts = startAcceptingFrom(first, owners, gate, ec);
  ASSERT_FALSE(ec) << ec.message();
  const auto secondAccepts = startAcceptingFrom(second, owners, gate, ec);
  ASSERT_FALSE(ec) << ec.message();
  auto connect = [&] { return clientOf(port); };
  std::vector<int> clients{connect()};
  firstLoop.poll();
  clients.push_back(connect());
  secondLoop.poll();
  clients.push_back(connect());
  firstLoop.poll();
  EXPECT_EQ(firstStarted, 2);
  EXPECT_EQ(secondStarted, 1);

  stopAccepting(*first, firstAccepts, ec);
  EXPECT_FALSE(ec) << ec.message();
  clients.push_back(connect());
  firstLoop.poll();
  secondLoop.poll();
  EXPECT_EQ(firstStarted, 2);
  EXPECT_EQ(secondStarted, 2);

  stopAccepting(*second, secondAccepts, ec);
  EXPECT_FALSE(ec) << ec.message();
  // A second stop says the server no longer listens.
  stopAccepting(*second, secondAccepts, ec);
  EXPECT_TRUE(ec);
  // The owner's socket listens on: a client is queued, and no server takes it.
  clients.push_back(connect());
  firstLoop.poll();
  secondLoop.poll();
  EXPECT_EQ(firstStarted + secondStarted, 4);
  pollfd waiting{owners, POLLIN, 0};
  EXPECT_EQ(::poll(&waiting, 1, 0), 1);
  EXPECT_TRUE(said.empty()) << said.front();
  for (const int fd : clients) ::close(fd);
  ::close(owners);
}

}  // namespace
}  // namespace ulvor::platform::acceptgate
