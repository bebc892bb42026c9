// DFU over HID feature reports against a simulated headset in its DFU mode: the DFU 1.1
// states behind report 2, download blocks in report 1, clear and reset in report 3.

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "../../../update/test/os/usb_dfu_transport.h"
#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_hid_dfu_transport.h"
#include "platform/sim/virtual_hid_device.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;

// A headset in HID DFU mode: feature report 1 takes blocks, 2 gives status and state, 3
// clears the status (04) or resets into the application (FF), leaving the bus.
class SimulatedHidDfu {
public:
    enum : std::uint8_t { dfuIDLE = 2, dfuDNLOAD_SYNC = 3, dfuDNLOAD_IDLE = 5, dfuMANIFEST_SYNC = 6, dfuMANIFEST = 7,
                          dfuMANIFEST_WAIT_RESET = 8, dfuERROR = 10 };

    explicit SimulatedHidDfu(std::uint8_t block_report_bytes) {
        device = platform::sim::VirtualHidDevice::create({
            0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,
            0x85, 0x01, 0x09, 0x02, 0x75, 0x08, 0x95, block_report_bytes, 0xB1, 0x02,
            0x85, 0x02, 0x09, 0x03, 0x95, 0x06, 0xB1, 0x02,
            0x85, 0x03, 0x09, 0x04, 0x95, 0x01, 0xB1, 0x02,
            0xC0,
        });
        device->on_get_feature([this](std::uint8_t id) -> std::optional<bytes_t> {
            std::lock_guard lock(mutex);
            if (id != 0x02) {
                return std::nullopt;
            }
            const bytes_t answer{0x02, status, 0x05, 0x00, 0x00, state, 0x00};
            if (state == dfuDNLOAD_SYNC) {
                state = dfuDNLOAD_IDLE;
            } else if (state == dfuMANIFEST_SYNC) {
                state = dfuMANIFEST_WAIT_RESET;
            }
            return answer;
        });
        device->on_set_feature([this](std::span<const std::uint8_t> r) {
            bool leave = false;
            {
                std::lock_guard lock(mutex);
                if (r[0] == 0x01 && r.size() >= 6 && r[1] == 0x01) {
                    const std::uint16_t block = static_cast<std::uint16_t>(r[2] | (r[3] << 8));
                    const std::size_t count = static_cast<std::size_t>(r[4] | (r[5] << 8));
                    blocks.push_back(block);
                    if (count == 0) {
                        state = state == dfuDNLOAD_IDLE ? dfuMANIFEST_SYNC : dfuERROR;
                    } else if (state == dfuIDLE || state == dfuDNLOAD_IDLE) {
                        image.insert(image.end(), r.begin() + 6, r.begin() + 6 + static_cast<std::ptrdiff_t>(count));
                        state = dfuDNLOAD_SYNC;
                    } else {
                        state = dfuERROR;
                    }
                } else if (r[0] == 0x03 && r.size() == 2 && r[1] == 0x04) {
                    status = 0;
                    if (state == dfuERROR) {
                        state = dfuIDLE;
                    }
                } else if (r[0] == 0x03 && r.size() == 2 && r[1] == 0xFF) {
                    ++resets;
                    leave = true;
                }
            }
            if (leave) {
                device->unplug();
            }
            return std::error_code{};
        });
    }

    std::unique_ptr<HIDDeviceIO> open() {
        std::error_code e;
        auto handle = device->open(e);
        if (!handle) {
            throw dci_exception(result_e::DeviceRemoved, e.message());
        }
        return std::make_unique<PDeviceIO>(std::move(handle), false);
    }

    std::shared_ptr<platform::sim::VirtualHidDevice> device;
    std::mutex mutex;
    std::uint8_t state = dfuIDLE;
    std::uint8_t status = 0;
    bytes_t image;
    std::vector<std::uint16_t> blocks;
    int resets = 0;
};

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
    DfuUpdater updater(counters, progress, image);
    updater.sleep = [](std::chrono::milliseconds) {};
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

}  // namespace
}  // namespace ulvor::dci
