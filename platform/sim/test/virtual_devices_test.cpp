/*
 * Checks the simulated HID device, serial port and RFCOMM peer from the program's side: bytes go
 * out through a handle, port or socket, a callback on the simulated end makes the reply, and a
 * read with a timeout collects it. The unplug test installs no callback and checks the failure
 * paths instead. Most I/O calls return an error code, so ASSERT_FALSE around a write or read means
 * it succeeded, with the byte count left in `n`.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/serial/serial_port.h"
#include "platform/sim/virtual_hid_device.h"
#include "platform/sim/virtual_rfcomm_peer.h"
#include "platform/sim/virtual_serial_port.h"

namespace {

using namespace std::chrono_literals;
using namespace ulvor::platform;
using sim::VirtualHidDevice;

TEST(VirtualHidDevice, OutputReportIsAnsweredWithInputReport) {
  auto dev = VirtualHidDevice::create({});
  // Captures `dev` by reference: a copy of the pointer held in the device's own callback would
  // keep the device alive forever.
  dev->on_output([&](std::span<const uint8_t> r) {
    dev->push_input({0x02, static_cast<uint8_t>(r[1] + 1)});
    return std::error_code{};
  });
  std::error_code e;
  auto h = dev->open(e);
  ASSERT_TRUE(h);
  size_t n = 0;
  const uint8_t out[] = {0x01, 0x41};
  ASSERT_FALSE(h->write(out, 10ms, n));
  uint8_t in[8] = {};
  ASSERT_FALSE(h->read(in, 100ms, n));
  // The count includes the leading 0x02, so the payload is in[1]: 0x41 + 1 = 0x42.
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(in[1], 0x42);
  EXPECT_EQ(dev->outputs().size(), 1u);
}

TEST(VirtualHidDevice, FeatureWithoutAnswerStallsAndUnplugEndsRead) {
  auto dev = VirtualHidDevice::create({});
  std::error_code e;
  auto h = dev->open(e);
  uint8_t f[4] = {3};
  size_t n = 0;
  EXPECT_EQ(h->get_feature(f, n), std::errc::broken_pipe);
  std::atomic<bool> done{false};
  std::error_code got;
  std::thread reader([&] {
    uint8_t in[4];
    size_t k = 0;
    // With no timeout, only the unplug can end this read, whether it comes before or during the
    // wait; otherwise join() would hang.
    got = h->read(in, std::nullopt, k);
    done = true;
  });
  dev->unplug();
  reader.join();
  EXPECT_EQ(got, std::errc::no_such_device);
  EXPECT_FALSE(dev->open(e));
  EXPECT_EQ(e, std::errc::no_such_device);
}

TEST(VirtualSerialPort, RealSerialBackendTalksToPty) {
  sim::VirtualSerialPort port;
  // Reversing the bytes tells the device's reply from a plain echo: 1, 2, 3 comes back as 3, 2, 1.
  port.device().on_receive([](const auto& in) { return std::vector<uint8_t>(in.rbegin(), in.rend()); });
  std::error_code e;
  auto s = serial::SerialPort::open(port.path(), e);
  ASSERT_TRUE(s) << e.message();
  ASSERT_FALSE(s->read_settings());
  ASSERT_FALSE(s->apply_settings({}));
  ASSERT_FALSE(s->set_inter_byte_gap(5ms));
  size_t n = 0;
  const uint8_t out[] = {1, 2, 3};
  ASSERT_FALSE(s->write(out, 100ms, n));
  uint8_t in[8] = {};
  // The buffer has room for 8 bytes but 3 arrive, so the read must return a short reply without
  // waiting to fill it.
  ASSERT_FALSE(s->read(in, 2000ms, n));
  ASSERT_EQ(n, 3u);
  EXPECT_EQ(in[0], 3);
}

TEST(VirtualRfcommPeer, RefusesThenConnects) {
  sim::VirtualRfcommPeer peer;
  peer.refuse_attempts(1);
  auto c = peer.connector();
  EXPECT_EQ(c->connect(10ms).stage, rfcomm::connect_stage_e::refused);
  EXPECT_FALSE(c->take_socket());
  // The single refusal is used up, so the same connector succeeds on its second try; attempts()
  // counts both.
  ASSERT_EQ(c->connect(10ms).stage, rfcomm::connect_stage_e::connected);
  auto s = c->take_socket();
  ASSERT_TRUE(s);
  peer.device().on_receive([](const auto& in) { return in; });
  size_t n = 0;
  const uint8_t out[] = {7};
  ASSERT_FALSE(s->send(out, 10ms, n));
  uint8_t in[4];
  ASSERT_FALSE(s->recv(in, 1000ms, n));
  EXPECT_EQ(in[0], 7);
  EXPECT_EQ(peer.attempts(), 2);
}

}  // namespace
