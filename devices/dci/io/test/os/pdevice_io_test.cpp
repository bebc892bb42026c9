#include "dci/io/pdevice_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dci/common/errors.h"
#include "hid_fixture.h"
#include "recording_logger.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;
using namespace std::chrono_literals;
using Level = Logger::warning_level_e;

using PDeviceIOTest = SimulatedHid;

TEST_F(PDeviceIOTest, ReportLengthsComeFromDescriptor) {
    auto io = open_io();
    EXPECT_EQ(io->get_input_report_length(), 64u);
    EXPECT_EQ(io->get_output_report_length(), 32u);
    EXPECT_EQ(io->get_feature_report_length(), 16u);
    RawDeviceIO& raw = *io;
    EXPECT_EQ(raw.get_input_report_length(), 64u);

    auto skipped = open_io(true);
    EXPECT_EQ(skipped->get_input_report_length(), 0u);
    EXPECT_EQ(skipped->get_output_report_length(), 0u);
    EXPECT_EQ(skipped->get_feature_report_length(), 0u);
}

TEST_F(PDeviceIOTest, FeatureReportsRoundTrip) {
    device_->on_get_feature([](std::uint8_t id) -> std::optional<std::vector<std::uint8_t>> {
        if (id != 3) return std::nullopt;
        return std::vector<std::uint8_t>{3, 0xAA, 0xBB};
    });
    auto io = open_io();
    const std::uint8_t out[16] = {3, 1, 2};
    EXPECT_EQ(io->set_feature(out, sizeof out), result_e::Success);
    ASSERT_EQ(device_->features_set().size(), 1u);
    EXPECT_EQ(device_->features_set()[0][2], 2);

    std::uint8_t in[16] = {3};
    EXPECT_EQ(io->get_feature(in, sizeof in), result_e::Success);
    EXPECT_EQ(in[1], 0xAA);
    // A feature the device does not answer stalls the pipe.
    std::uint8_t other[16] = {9};
    EXPECT_EQ(io->get_feature(other, sizeof other), result_e::IoPipeStalled);
}

TEST_F(PDeviceIOTest, OutputReportIsAnsweredWithInputReport) {
    answer_outputs();
    auto io = open_io();
    std::uint8_t out[32] = {2, 0x41};
    std::uint32_t n = 0;
    ASSERT_EQ(io->send_data(out, sizeof out, n, 100ms), result_e::Success);
    EXPECT_EQ(n, 32u);
    std::uint8_t in[64];
    ASSERT_EQ(io->recv_data(in, sizeof in, n, 1000ms), result_e::Success);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(in[0], 1);
    EXPECT_EQ(in[1], 0x42);
}

TEST_F(PDeviceIOTest, ControlPipeReadOfAStallingDeviceIsNotImplemented) {
    auto io = open_io();
    io->recv_mode = 0;
    std::uint8_t in[64] = {1};
    std::uint32_t n = 7;
    // No input-report handler: the device stalls the request.
    EXPECT_EQ(io->recv_data(in, sizeof in, n), result_e::NotImplemented);
    EXPECT_EQ(n, 0u);
    device_->on_get_input_report([](std::uint8_t id) { return std::optional<std::vector<std::uint8_t>>({id, 9}); });
    in[0] = 1;
    ASSERT_EQ(io->recv_data(in, sizeof in, n), result_e::Success);
    EXPECT_EQ(in[1], 9);
}

TEST_F(PDeviceIOTest, ReadWhoseTimeRunsOutReturnsTimedOut) {
    auto io = open_io();
    std::uint8_t in[64];
    std::uint32_t n = 99;
    EXPECT_EQ(io->recv_data(in, sizeof in, n, 1ms), result_e::IoTimedOut);
    EXPECT_EQ(n, 0u);
    // A timeout does not spoil the object.
    device_->push_input({1, 7});
    EXPECT_EQ(io->recv_data(in, sizeof in, n, 1000ms), result_e::Success);
}

TEST_F(PDeviceIOTest, CancelEndsPendingReadAndEveryLaterRequest) {
    RecordingLogger log;
    auto io = open_io();
    std::atomic<result_e> got{result_e::Success};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        std::uint8_t in[64];
        std::uint32_t n = 0;
        got = io->recv_data(in, sizeof in, n);
        done = true;
    });
    while (device_->pending_reads() == 0) {
        std::this_thread::yield();
    }
    io->cancel_io();
    reader.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(got.load(), result_e::IoAborted);
    EXPECT_EQ(log->count("operation aborted", Level::Information), 1);
    EXPECT_EQ(log->count("PDeviceIO::handle_readwrite: read command failed", Level::Error), 1);

    std::uint8_t out[32] = {2};
    std::uint32_t n = 0;
    EXPECT_EQ(io->send_data(out, sizeof out, n, 100ms), result_e::IoAborted);
    EXPECT_TRUE(device_->outputs().empty());
}

TEST_F(PDeviceIOTest, UnplugDuringReadMakesEveryLaterCallRemoved) {
    auto io = open_io();
    std::atomic<result_e> got{result_e::Success};
    std::thread reader([&] {
        std::uint8_t in[64];
        std::uint32_t n = 0;
        got = io->recv_data(in, sizeof in, n);
    });
    while (device_->pending_reads() == 0) {
        std::this_thread::yield();
    }
    device_->unplug();
    reader.join();
    EXPECT_EQ(got.load(), result_e::DeviceRemoved);
    EXPECT_TRUE(io->is_removed());
    std::uint8_t f[16] = {3};
    EXPECT_EQ(io->get_feature(f, sizeof f), result_e::DeviceRemoved);
    std::uint32_t n = 0;
    EXPECT_EQ(io->send_data(f, sizeof f, n, 10ms), result_e::DeviceRemoved);
}

TEST_F(PDeviceIOTest, WriteWithoutTimeoutLogsCriticalLine) {
    RecordingLogger log;
    auto io = open_io();
    std::uint8_t out[32] = {2};
    std::uint32_t n = 0;
    EXPECT_EQ(io->send_data(out, sizeof out, n), result_e::Success);
    EXPECT_EQ(log->count("no timeout is specified for 'write'", Level::Critical), 1);
    std::uint8_t in[64];
    EXPECT_EQ(io->recv_data(in, sizeof in, n, 0ms), result_e::IoTimedOut);
    EXPECT_EQ(log->count("no timeout is specified", Level::Critical), 1);
}

TEST_F(PDeviceIOTest, ReportIdForUsage) {
    struct Case {
        hid_report_type_e type;
        std::uint16_t page, usage;
        result_e result;
        std::uint8_t id;
    } cases[] = {
        {hid_report_type_e::Input, 0xFF13, 0x20, result_e::Success, 1},
        {hid_report_type_e::Output, 0xFF95, 0x17, result_e::IoNoInterface, 0xEE},
        {hid_report_type_e::Output, 0xFF13, 0x20, result_e::IoNoInterface, 0xEE},
        {static_cast<hid_report_type_e>(9), 0xFF13, 0x20, result_e::Success, 1},  // counts as Input
    };
    for (bool skip : {false, true}) {
        auto io = open_io(skip);
        for (const auto& c : cases) {
            std::uint8_t id = 0xEE;
            EXPECT_EQ(io->get_report_id_for_usage(c.type, c.page, c.usage, id), c.result);
            EXPECT_EQ(id, c.id);
        }
    }
}

TEST_F(PDeviceIOTest, DescriptorIsNotOfferedAndStringsComeFromDevice) {
    device_->set_indexed_string(41, "Firmware 1.2");
    auto io = open_io();
    std::vector<std::uint8_t> d;
    EXPECT_EQ(io->get_report_descriptor(d), result_e::NotImplemented);
    std::string text;
    EXPECT_EQ(io->get_indexed_string(text, 41), result_e::Success);
    EXPECT_EQ(text, "Firmware 1.2");
    EXPECT_EQ(io->get_indexed_string(text, 42), result_e::IoPipeStalled);
}

TEST(PDeviceIOOpen, MissingNodeThrowsSystemErrorWithRemovedCode) {
    try {
        PDeviceIO io("/dev/hidraw-does-not-exist", false);
        FAIL() << "opened a missing node";
    } catch (const dci_system_error& e) {
        EXPECT_EQ(e.code(), result_e::DeviceRemoved);
        EXPECT_NE(std::string(e.what()).find("PDeviceIO could not CreateFile"), std::string::npos);
    }
}

TEST_F(PDeviceIOTest, UnreadableDescriptorThrowsCapsError) {
    device_ = ulvor::platform::sim::VirtualHidDevice::create({0xA1, 0x01});  // collection never ended
    try {
        open_io();
        FAIL() << "accepted a broken descriptor";
    } catch (const dci_system_error& e) {
        EXPECT_NE(std::string(e.what()).find("Could not request device HID caps"), std::string::npos);
    }
}

}  // namespace
