/*
 * Tests SerialPort over a pseudo terminal: the fixture keeps the master side and the port opens
 * the slave, so bytes written on one side are read on the other. Closing the master plays the
 * unplugged device.
 */
#include "platform/serial/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ulvor::platform::serial::SerialPort;

// The other side of a pseudo terminal stands in for the device.
class SerialPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    // The slave cannot be opened until the master has been unlocked.
    ASSERT_EQ(::unlockpt(master_), 0);
    std::error_code e;
    port_ = SerialPort::open(::ptsname(master_), e);
    ASSERT_TRUE(port_) << e.message();
    ASSERT_FALSE(port_->read_settings());
    ASSERT_FALSE(port_->apply_settings({}));
    ASSERT_FALSE(port_->set_inter_byte_gap(5ms));
  }
  void TearDown() override {
    // The port goes first. master_ is -1 when a test has closed it itself, which prevents a second
    // close.
    port_.reset();
    if (master_ >= 0) ::close(master_);
  }
  int master_ = -1;
  std::unique_ptr<SerialPort> port_;
};

TEST_F(SerialPortTest, WriteReachesDeviceAndReplyIsRead) {
  const uint8_t out[] = {0x01, 0x02, 0x7E};
  size_t n = 0;
  ASSERT_FALSE(port_->write(out, 100ms, n));
  EXPECT_EQ(n, 3u);
  uint8_t got[3] = {};
  ASSERT_EQ(::read(master_, got, 3), 3);
  EXPECT_EQ(got[2], 0x7E);

  ASSERT_EQ(::write(master_, "\x10\x20", 2), 2);
  uint8_t in[16] = {};
  // Two bytes do not fill the buffer, so the 5 ms gap ends this read, well before the 1000 ms
  // limit.
  ASSERT_FALSE(port_->read(in, 1000ms, n));
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(in[1], 0x20);
}

TEST_F(SerialPortTest, ReadFillsBufferWithoutWaitingForGap) {
  ASSERT_EQ(::write(master_, "abcdef", 6), 6);
  uint8_t in[4] = {};
  size_t n = 0;
  ASSERT_FALSE(port_->read(in, std::nullopt, n));
  EXPECT_EQ(n, 4u);
}

TEST_F(SerialPortTest, IdleReadTimesOut) {
  uint8_t in[4];
  // Starts at 7 to show that read resets the count even when it times out.
  size_t n = 7;
  EXPECT_EQ(port_->read(in, 1ms, n), std::errc::timed_out);
  EXPECT_EQ(n, 0u);
}

TEST_F(SerialPortTest, CancelEndsPendingRead) {
  std::atomic<bool> done{false};
  std::error_code got;
  std::thread reader([&] {
    uint8_t in[4];
    size_t n = 0;
    got = port_->read(in, std::nullopt, n);
    done = true;
  });
  // Repeated, so that the test does not depend on what becomes of a cancel that comes before the
  // reader waits.
  while (!done) {
    port_->cancel();
    std::this_thread::sleep_for(1ms);
  }
  reader.join();
  EXPECT_EQ(got, std::errc::operation_canceled);
}

TEST_F(SerialPortTest, ClosedOtherSideReadsAsRemoved) {
  ::close(master_);
  master_ = -1;
  uint8_t in[4];
  size_t n = 0;
  EXPECT_EQ(port_->read(in, 100ms, n), std::errc::no_such_device);
}

}  // namespace
