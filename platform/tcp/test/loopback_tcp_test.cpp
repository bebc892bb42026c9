#include "platform/tcp/LoopbackTcp.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <string>
#include <thread>

namespace platform::tcp {
namespace {

struct Server {
  int socket = CreateStreamSocket();
  int port = -1;
  Server() {
    if (socket != kNoSocket && BindLoopback(socket, 0) && Listen(socket)) port = BoundPort(socket);
  }
  ~Server() { ShutdownAndClose(socket); }
};

TEST(LoopbackTcp, TakenPortFailsToBindAndTheSystemPortServes) {
  Server first;
  ASSERT_GT(first.port, 0);
  const int second = CreateStreamSocket();
  EXPECT_FALSE(BindLoopback(second, first.port));
  ASSERT_TRUE(BindLoopback(second, 0));
  EXPECT_NE(BoundPort(second), first.port);
  ShutdownAndClose(second);
}

TEST(LoopbackTcp, ShutdownWakesABlockedAccept) {
  Server server;
  ASSERT_GT(server.port, 0);
  int accepted = 0;
  std::thread waiter([&] { accepted = Accept(server.socket); });
  // The waiter may reach accept before or after the shutdown; both end in a failed accept.
  ::shutdown(server.socket, SHUT_RDWR);
  waiter.join();
  EXPECT_EQ(accepted, kNoSocket);
}

TEST(LoopbackTcp, LargeSendArrivesWholeAndSendToAClosedPeerFailsWithoutSignal) {
  Server server;
  ASSERT_GT(server.port, 0);
  const int client = ConnectLoopback(server.port);
  ASSERT_NE(client, kNoSocket);
  const int peer = Accept(server.socket);
  ASSERT_NE(peer, kNoSocket);

  const std::string big(8 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[65536];
    while (received.size() < big.size()) {
      const long n = Receive(peer, buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  EXPECT_EQ(SendAll(client, big), static_cast<long>(big.size()));
  reader.join();
  EXPECT_EQ(received.size(), big.size());

  ShutdownAndClose(peer);
  long result = 1;
  for (int i = 0; i < 100 && result > 0; ++i) result = SendAll(client, "after close");
  EXPECT_LT(result, 1);
  ShutdownAndClose(client);
}

}  // namespace
}  // namespace platform::tcp
