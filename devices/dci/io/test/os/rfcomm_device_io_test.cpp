#include "dci/io/rfcomm_device_io.h"

#include <gtest/gtest.h>

#include <thread>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "platform/sim/virtual_rfcomm_peer.h"
#include "recording_logger.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;
using bluez::RfcommDeviceIO;
using ulvor::platform::sim::VirtualRfcommPeer;

const bd_address_t kHeadset = {0x00, 0x02, 0x5b, 0x00, 0xa5, 0xa5};

class RfcommTest : public ::testing::Test {
protected:
    std::unique_ptr<RfcommDeviceIO> connect() {
        return std::make_unique<RfcommDeviceIO>(kHeadset, peer_.connector(),
                                                [this](std::chrono::milliseconds d) { slept_.push_back(d); });
    }
    VirtualRfcommPeer peer_{127};
    std::vector<std::chrono::milliseconds> slept_;
};

TEST_F(RfcommTest, RefusedTwiceThenConnectedOnThirdAttempt) {
    RecordingLogger log;
    peer_.refuse_attempts(2);
    auto io = connect();
    EXPECT_EQ(peer_.attempts(), 3);
    EXPECT_EQ(log->count("WSBluetoothDeviceIO: retrying bluetooth connection on inaccessible device failed with "
                         "DeviceIsInaccessible, retrying"),
              2);
    EXPECT_EQ(slept_, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
    EXPECT_EQ(io->get_input_report_length(), 127u);
    EXPECT_EQ(io->get_output_report_length(), 127u);
}

TEST_F(RfcommTest, RefusedEveryTimeGivesUpAfterFourAttempts) {
    peer_.refuse_attempts(10);
    try {
        connect();
        FAIL() << "connected";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
        EXPECT_STREQ(e.what(), "Failed to establish bluetooth connection to device 00:02:5b:00:a5:a5");
    }
    EXPECT_EQ(peer_.attempts(), 4);
}

TEST_F(RfcommTest, DeviceThatNeverAnswersTimesOutWithoutRetry) {
    peer_.never_answer(true);
    try {
        connect();
        FAIL() << "connected";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::IoTimedOut);
    }
    EXPECT_EQ(peer_.attempts(), 1);
    EXPECT_TRUE(slept_.empty());
}

TEST_F(RfcommTest, BytesBothWaysTimeoutCancelAndPeerClose) {
    RecordingLogger log;
    auto io = connect();
    peer_.device().on_receive([](const std::vector<std::uint8_t>& in) { return in; });
    const std::uint8_t out[] = {0xC0, 0x01};
    std::uint32_t n = 0;
    ASSERT_EQ(io->send_data(out, 2, n, 1000ms), result_e::Success);
    std::uint8_t in[127];
    ASSERT_EQ(io->recv_data(in, sizeof in, n, 5000ms), result_e::Success);
    EXPECT_EQ(n, 2u);

    // An idle link whose time runs out is a timeout, not an abort.
    EXPECT_EQ(io->recv_data(in, sizeof in, n, 1ms), result_e::IoTimedOut);
    // Cancel wakes a pending receive and leaves the connection usable.
    std::atomic<result_e> got{result_e::Success};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::uint8_t buf[127];
        std::uint32_t k = 0;
        got = io->recv_data(buf, sizeof buf, k);
        done = true;
    });
    while (!done) {
        io->cancel_io();
        std::this_thread::sleep_for(1ms);
    }
    reader.join();
    EXPECT_EQ(got.load(), result_e::IoAborted);
    ASSERT_EQ(io->send_data(out, 2, n, 1000ms), result_e::Success);
    ASSERT_EQ(io->recv_data(in, sizeof in, n, 5000ms), result_e::Success);

    peer_.device().hang_up();
    EXPECT_EQ(io->recv_data(in, sizeof in, n, 5000ms), result_e::IoAborted);
    EXPECT_EQ(log->count("WSBluetoothDeviceIO::recv_data: remote device closed the connection"), 1);
}

// An I/O that stays usable after a cancel: stopping the broker's receive thread must not
// depend on the cancel landing while the read is already waiting.
TEST_F(RfcommTest, BrokerStopsReceiveThreadOverRfcomm) {
    DeviceIOBroker broker("Bt_0");
    for (int i = 0; i < 20; ++i) {
        VirtualRfcommPeer peer{127};
        broker.add_io(std::make_unique<RfcommDeviceIO>(kHeadset, peer.connector(), [](std::chrono::milliseconds) {}));
        auto q = broker.subscribe(packet_filter_t([](const packet_t&) { return true; }));
        peer.device().send({0x01, 0x02});
        auto item = q->pop(5000ms);
        ASSERT_TRUE(item);
        EXPECT_TRUE(std::holds_alternative<packet_t>(*item));
        broker.remove_io();
        broker.unsubscribe(q);
    }
}

}  // namespace
