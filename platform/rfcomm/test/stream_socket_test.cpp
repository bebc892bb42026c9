/*
 * Checks the stream socket over Unix-domain sockets, which need no Bluetooth hardware, and the
 * connector factory against whatever the kernel offers. The connect tests use an address bound to
 * a path. The transfer tests use a socket pair: the StreamSocket owns one end, and the test plays
 * the peer on the other, a plain descriptor.
 */
#include "platform/rfcomm/stream_socket.h"

#include <bluetooth/bluetooth.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/rfcomm/connector.h"

namespace {

using namespace std::chrono_literals;
using namespace ulvor::platform::rfcomm;

sockaddr_un unix_address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // Leaves the last byte untouched, so the zeroed struct supplies the terminator.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  return a;
}

// The process id and test name keep tests that run side by side off each other's path.
std::string temp_socket_path() {
  return std::string(::testing::TempDir()) + "/rfcomm_" + std::to_string(::getpid()) + "_" +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// A listener that accepts at once stands in for a peer whose stack completes the
// connection inside connect().
TEST(StreamSocket, ConnectThatSucceedsAtOnceIsConnected) {
  const std::string path = temp_socket_path();
  ::unlink(path.c_str());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  auto a = unix_address(path);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Nobody calls accept(): a Unix-domain connect completes as soon as it is queued in the backlog.
  ASSERT_EQ(::listen(listener, 1), 0);
  StreamSocket s(::socket(AF_UNIX, SOCK_STREAM, 0), 64);
  auto r = s.connect(reinterpret_cast<sockaddr*>(&a), sizeof a, 100ms);
  EXPECT_EQ(r.stage, connect_stage_e::connected) << r.error.message();
  ::close(listener);
  ::unlink(path.c_str());
}

TEST(StreamSocket, ConnectToNobodyIsRefused) {
  // Nothing is bound at this path, so the connect fails at once with ENOENT, which counts as
  // refused and not as a failed request.
  auto a = unix_address(temp_socket_path());
  StreamSocket s(::socket(AF_UNIX, SOCK_STREAM, 0), 64);
  EXPECT_EQ(s.connect(reinterpret_cast<sockaddr*>(&a), sizeof a, 100ms).stage, connect_stage_e::refused);
}

class StreamPair : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    local_ = std::make_unique<StreamSocket>(fds[0], 127);
    peer_ = fds[1];
  }
  void TearDown() override {
    local_.reset();
    if (peer_ >= 0) ::close(peer_);
  }
  std::unique_ptr<StreamSocket> local_;
  int peer_ = -1;
};

TEST_F(StreamPair, SendAndReceive) {
  size_t n = 0;
  const uint8_t out[] = {1, 2, 3};
  ASSERT_FALSE(local_->send(out, 100ms, n));
  EXPECT_EQ(n, 3u);
  ASSERT_EQ(::write(peer_, "\x09", 1), 1);
  uint8_t in[8];
  ASSERT_FALSE(local_->recv(in, 100ms, n));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(local_->mtu(), 127u);
}

TEST_F(StreamPair, IdleReceiveTimesOutAndPeerCloseReadsZero) {
  uint8_t in[8];
  size_t n = 5;
  EXPECT_EQ(local_->recv(in, 1ms, n), std::errc::timed_out);
  ::close(peer_);
  // Keeps TearDown from closing the number a second time.
  peer_ = -1;
  EXPECT_FALSE(local_->recv(in, 100ms, n));
  EXPECT_EQ(n, 0u);
}

TEST_F(StreamPair, CancelEndsPendingReceiveAndSocketStaysUsable) {
  std::atomic<bool> done{false};
  std::error_code got;
  std::thread reader([&] {
    uint8_t in[8];
    size_t n = 0;
    got = local_->recv(in, std::nullopt, n);
    done = true;
  });
  // Cancels repeatedly because a cancel ends only requests in progress: a single one sent before
  // the reader entered recv() could leave it waiting without a limit.
  while (!done) {
    local_->cancel();
    std::this_thread::sleep_for(1ms);
  }
  // got is not atomic; the join makes reading it here well defined.
  reader.join();
  EXPECT_EQ(got, std::errc::operation_canceled);
  ASSERT_EQ(::write(peer_, "x", 1), 1);
  uint8_t in[8];
  size_t n = 0;
  EXPECT_FALSE(local_->recv(in, 100ms, n));
  EXPECT_EQ(n, 1u);
}

// A connector comes only where the kernel has RFCOMM sockets (CI machines have none); without
// them the error says why. Connecting needs a real paired device.
TEST(BluezConnector, ReportsMissingBluetoothStack) {
  // The test probes for itself, so it holds on machines with and without Bluetooth.
  const int probe = ::socket(AF_BLUETOOTH, SOCK_STREAM | SOCK_CLOEXEC, BTPROTO_RFCOMM);
  const bool stack = probe >= 0;
  if (stack) ::close(probe);
  std::error_code e;
  auto c = make_bluez_connector({0, 2, 0x5b, 0, 0xa5, 0xa5}, {}, e);
  EXPECT_EQ(c != nullptr, stack);
  EXPECT_EQ(static_cast<bool>(e), !stack);
}

}  // namespace
