// The accept loop of a real websocketpp server on its own I/O loop, driven one turn at a time:
// a stop ends it without a word and leaves the I/O loop no work, whether the loop was waiting
// for a client or pausing after an accept that found no descriptor.
#include "platform/acceptgate/websocket_accept.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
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

class WebsocketAcceptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server->clear_access_channels(websocketpp::log::alevel::all);
    server->clear_error_channels(websocketpp::log::elevel::all);
    server->init_asio(&io);
    server->listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::error_code ec;
    port = server->get_local_endpoint(ec).port();
    ASSERT_FALSE(ec);
    accepts = startAccepting(server, gate, ec);
    ASSERT_FALSE(ec);
    ASSERT_TRUE(accepts);
  }

  // Ends the loop as the servers' stops do, then runs what is ready: true when the I/O loop is
  // left no work (nothing waits in it, no pause, no accept).
  bool stopLeavesNoWork() {
    std::error_code ec;
    stopAccepting(*server, accepts, ec);
    EXPECT_FALSE(ec) << ec.message();
    io.poll();
    return io.stopped();
  }

  // A client of the server's port, connected (the kernel's queue takes it before any accept).
  int connectedClient() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  std::vector<std::string> said;
  asio::io_context io;
  std::shared_ptr<Server> server = std::make_shared<Server>();
  std::shared_ptr<AcceptGate> gate = std::make_shared<AcceptGate>(
      "the test server", kMaxHeldConnections, [this](const std::string& line) { said.push_back(line); });
  std::shared_ptr<AcceptLoop> accepts;
  std::uint16_t port = 0;
};

TEST_F(WebsocketAcceptTest, AStopWhileWaitingForAClientSaysNothingAndLeavesTheLoopNoWork) {
  io.poll();
  EXPECT_FALSE(io.stopped());
  EXPECT_TRUE(stopLeavesNoWork());
  EXPECT_TRUE(said.empty()) << said.front();
  EXPECT_FALSE(server->is_listening());
}

TEST_F(WebsocketAcceptTest, AStopDuringThePauseAfterAnAcceptWithoutDescriptorsEndsThePause) {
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

}  // namespace
}  // namespace ulvor::platform::acceptgate
