// DFU over HID feature reports against a simulated headset in its DFU mode: the DFU 1.1
// states behind report 2, download blocks in report 1, clear and reset in report 3.

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../../../update/test/os/usb_dfu_transport.h"
#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "platform/sim/virtual_hid_device.h"
#include "qtil_hid_dfu_device.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;
using test::SimulatedHidDfu;

bytes_t payload(std::size_t n) {
    bytes_t p(n);
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 11 + 5);
    }
    return p;
}

TEST(QtilHidDfu, ReportsByteForByte) {
    SimulatedHidDfu sim(63);
    QtilHidDfuTransport transport(sim.open());
    EXPECT_EQ(transport.get_transfer_size(), 58u);
    std::uint8_t state = 0, status = 0;
    ASSERT_EQ(transport.get_state_and_status(state, status), result_e::Success);
    EXPECT_EQ(state, SimulatedHidDfu::dfuIDLE);
    const bytes_t block{0xAA, 0xBB, 0xCC};
    ASSERT_EQ(transport.send_fw_data(block.data(), 3, 0x0102), result_e::Success);
    ASSERT_EQ(transport.clear_device_status(), result_e::Success);
    const auto sent = sim.device->features_set();
    ASSERT_EQ(sent.size(), 2u);
    ASSERT_EQ(sent[0].size(), 64u);
    EXPECT_EQ(bytes_t(sent[0].begin(), sent[0].begin() + 9), (bytes_t{0x01, 0x01, 0x02, 0x01, 0x03, 0x00, 0xAA, 0xBB, 0xCC}));
    EXPECT_EQ(bytes_t(sent[0].begin() + 9, sent[0].end()), bytes_t(55, 0));
    EXPECT_EQ(sent[1], (bytes_t{0x03, 0x04}));
}

TEST(QtilHidDfu, BlockLongerThanTheTransferSizeIsRefusedUnwritten) {
    SimulatedHidDfu sim(63);
    QtilHidDfuTransport transport(sim.open());
    const auto block = payload(59);
    EXPECT_EQ(transport.send_fw_data(block.data(), 59, 0), result_e::InvalidParameter);
    EXPECT_TRUE(sim.device->features_set().empty());
    EXPECT_EQ(transport.send_fw_data(block.data(), 58, 0), result_e::Success);
}

TEST(QtilHidDfu, FeatureReportTooSmallForABlockIsRefused) {
    for (const std::uint8_t bytes : {std::uint8_t{10}, std::uint8_t{11}}) {
        SimulatedHidDfu sim(bytes);
        if (bytes == 10) {
            EXPECT_THROW(QtilHidDfuTransport transport(sim.open()), dci_exception);
        } else {
            QtilHidDfuTransport transport(sim.open());
            EXPECT_EQ(transport.get_transfer_size(), 6u);
        }
    }
}

TEST(QtilHidDfu, ResetIsSentOnceAndALeavingDeviceHasTakenIt) {
    SimulatedHidDfu sim(63);
    QtilHidDfuTransport transport(sim.open());
    EXPECT_EQ(transport.reset_device(), result_e::Success);
    EXPECT_EQ(transport.reset_device(), result_e::Success);
    EXPECT_EQ(sim.resets, 1);
}

TEST(QtilHidDfu, DfuUpdaterDownloadsTheImageOverTheReports) {
    SimulatedHidDfu sim(63);
    retry_counters_t counters{fwu_state_e::InProgress};
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    UpdateProgress progress(nullptr, listener);
    const auto data = payload(1000);
    const auto image = testing::make_dfu_image(data, 0x1395, 0x0190);
    DfuUpdater updater(counters, progress, image, std::nullopt, dfu_clock_t{{}, [](std::chrono::milliseconds) {}});
    updater.set_transport(std::make_unique<QtilHidDfuTransport>(sim.open()));
    int steps = 0;
    while (updater.run() != DfuUpdater::kFinished && ++steps < 10000) {
    }
    EXPECT_EQ(counters.state, fwu_state_e::Succeeded);
    EXPECT_EQ(sim.image, data);
    EXPECT_EQ(sim.resets, 1);
    // 1000 bytes in blocks of 58: 18 blocks numbered from 0, then the empty one.
    ASSERT_EQ(sim.blocks.size(), 19u);
    for (std::size_t i = 0; i < sim.blocks.size(); ++i) {
        EXPECT_EQ(sim.blocks[i], i);
    }
}

// A device that takes a while to program each block answers 'download busy' with the time
// left as its poll timeout: the updater asks again only once that has passed, however long
// the device takes, and the whole image arrives.
TEST(QtilHidDfu, ADeviceBusyWithEachBlockIsWrittenAtItsOwnPace) {
    using namespace std::chrono_literals;
    for (const auto block_time : {20ms, 200ms}) {
        SimulatedHidDfu sim(63, block_time);
        retry_counters_t counters{fwu_state_e::InProgress};
        auto listener = std::make_shared<testing::RecordingUpdateListener>();
        UpdateProgress progress(nullptr, listener);
        const auto data = payload(58 * 3 + 7);
        const auto image = testing::make_dfu_image(data, 0x1395, 0x0190);
        DfuUpdater updater(counters, progress, image, std::nullopt, dfu_clock_t{{}, [](std::chrono::milliseconds d) {
                               if (d != DfuUpdater::kFinishWait) std::this_thread::sleep_for(d);
                           }});
        updater.set_transport(std::make_unique<QtilHidDfuTransport>(sim.open()));
        int steps = 0;
        while (updater.run() != DfuUpdater::kFinished && ++steps < 10000) {
        }
        EXPECT_EQ(counters.state, fwu_state_e::Succeeded) << block_time.count();
        EXPECT_EQ(sim.image, data) << block_time.count();
        EXPECT_EQ(sim.early_polls, 0) << block_time.count();
        EXPECT_EQ(sim.blocks.size(), 5u) << block_time.count();
    }
}

}  // namespace
}  // namespace ulvor::dci
