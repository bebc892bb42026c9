// The device in the base's USB-A port through the tunnel, against the simulated base and
// its dongle: the reports on the wire, feature reads in both modes, output reports and
// their acknowledgement, input reports with the count of bytes actually copied, replies of
// the wrong size, silence and its attempts, and the wait of the mode-switch request.

#include <array>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_dongle_device_io.h"
#include "../../../common/test/recording_logger.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

struct TrennicDongleFixture : ::testing::Test {
    TrennicDongleFixture() { broker->add_io(sim.open_io()); }
    // The broker lets go of its IO before the members are destroyed, while the simulator still
    // exists.
    ~TrennicDongleFixture() override { broker->remove_io(); }

    // The mode chooses how a feature read is requested; the events flag decides whether input
    // reports can be received at all. The last report length, 8, matches the feature buffers used
    // in these tests.
    std::unique_ptr<TrennicDongleDeviceIO> open(int mode, bool events) {
        return std::make_unique<TrennicDongleDeviceIO>(io, TrennicDongleDeviceIO::options_t{mode, events, 100ms},
                                                       TrennicDongleDeviceIO::report_lengths_t{64, 64, 8});
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<DeviceIOBroker> broker = std::make_shared<DeviceIOBroker>("trennic_dongle_sim");
    std::shared_ptr<TrennicDatagramIO> io = std::make_shared<TrennicDatagramIO>(broker);
};

TEST_F(TrennicDongleFixture, FeatureWriteGoesOutWithoutLengthByteAndReadsBack) {
    auto dongle = open(0, false);
    // The first byte is the report id, under which the simulated dongle files the whole report.
    const std::array<std::uint8_t, 8> feature = {0x01, 0x10, 0x20, 0x04, 0x05, 0x06, 0x07, 0x08};
    ASSERT_EQ(dongle->set_feature(feature.data(), feature.size()), result_e::Success);
    const auto reports = sim.tunnel_reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0][0], 0x50);
    EXPECT_EQ(reports[0][1], 0x01);  // SOH right after the id
    // The short request still fills a whole report of 64 bytes.
    EXPECT_EQ(reports[0].size(), 64u);
    EXPECT_EQ(sim.with_dongle([](TrennicSimDongle& d) { return d.features[0x01]; }),
              sim_bytes_t(feature.begin(), feature.end()));

    std::array<std::uint8_t, 8> read{};
    // The buffer starts zeroed and mode 0 sends only 03 01, with no report id. The id in read[0]
    // therefore comes from the reply.
    ASSERT_EQ(dongle->get_feature(read.data(), read.size()), result_e::Success);
    EXPECT_EQ(read, feature);
    EXPECT_EQ(sim.with_dongle([](TrennicSimDongle& d) { return d.requests.back(); }), (sim_bytes_t{0x03, 0x01}));
}

TEST_F(TrennicDongleFixture, ModeOneSendsTheCallersBufferAndOtherModesThrow) {
    sim.with_dongle([](TrennicSimDongle& d) { d.features[0x07] = {0x07, 1, 2, 3, 4, 5, 6, 7}; return 0; });
    auto dongle = open(1, false);
    // In mode 1 the caller's first byte selects the report, so it must be set before the call; the
    // reply then overwrites the buffer.
    std::array<std::uint8_t, 8> read{0x07};
    ASSERT_EQ(dongle->get_feature(read.data(), read.size()), result_e::Success);
    EXPECT_EQ(read, (std::array<std::uint8_t, 8>{0x07, 1, 2, 3, 4, 5, 6, 7}));
    // The two command bytes and then all 8 bytes of the buffer, 10 in total.
    EXPECT_EQ(sim.with_dongle([](TrennicSimDongle& d) { return d.requests.back(); }),
              (sim_bytes_t{0x03, 0x02, 0x07, 0, 0, 0, 0, 0, 0, 0}));

    // An unknown mode passes the constructor and is refused only when a feature is read.
    auto bad = open(2, false);
    try {
        bad->get_feature(read.data(), read.size());
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
    }
}

TEST_F(TrennicDongleFixture, WrongSizedReplyAndSilenceLeaveTheBufferAlone) {
    auto dongle = open(0, false);
    // A fitting reply has 10 bytes, 2 of command and 8 of report. 9 is one short and 11 one too
    // long.
    for (const std::size_t size : {9u, 11u}) {
        sim.with_dongle([size](TrennicSimDongle& d) {
            // The size is captured by value because the handler runs later, when the dongle is
            // asked. The 0xAB filler would show in the zeroed buffer if any of the reply were
            // copied.
            d.handlers[0x01] = [size](const sim_bytes_t&) {
                sim_bytes_t r = {0x03, 0x01};
                r.resize(size, 0xAB);
                return std::optional<sim_bytes_t>(r);
            };
            return 0;
        });
        std::array<std::uint8_t, 8> read{};
        EXPECT_EQ(dongle->get_feature(read.data(), read.size()), result_e::CommandUnexpectedPacket) << size;
        EXPECT_EQ(read, (std::array<std::uint8_t, 8>{})) << size;
    }
    // The recorded requests are cleared as well, so the 3 counted below are the attempts of this
    // one call.
    sim.with_dongle([](TrennicSimDongle& d) { d.silent = true; d.requests.clear(); return 0; });
    std::array<std::uint8_t, 8> read{};
    EXPECT_EQ(dongle->get_feature(read.data(), read.size()), result_e::IoTimedOut);
    EXPECT_EQ(sim.with_dongle([](TrennicSimDongle& d) { return d.requests.size(); }), 3u);
}

TEST_F(TrennicDongleFixture, OutputReportsAreAcknowledged) {
    auto dongle = open(1, true);
    const std::array<std::uint8_t, 5> report = {0x05, 0x01, 0x04, 0x10, 0xFF};
    std::uint32_t sent = 0;
    ASSERT_EQ(dongle->send_data(report.data(), report.size(), sent), result_e::Success);
    // The count is that of the caller's 5 bytes, without the tunnel's own command bytes.
    EXPECT_EQ(sent, report.size());
    EXPECT_EQ(sim.with_dongle([](TrennicSimDongle& d) { return d.outputs.back(); }),
              sim_bytes_t(report.begin(), report.end()));
}

TEST_F(TrennicDongleFixture, InputReportsCountWhatWasCopied) {
    auto no_events = open(0, false);
    std::array<std::uint8_t, 16> buffer{};
    std::uint32_t count = 99;
    // Opened without events, a read is refused as CommandNotSupported instead of waiting for a
    // report.
    EXPECT_EQ(no_events->recv_data(buffer.data(), buffer.size(), count, 10ms), result_e::CommandNotSupported);

    auto dongle = open(1, true);
    sim.push_dongle_input({0x02, 0xAA, 0xBB});
    ASSERT_EQ(dongle->recv_data(buffer.data(), buffer.size(), count, 5s), result_e::Success);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(buffer[1], 0xAA);

    // A declared length beyond what arrived: the count is what was copied.
    sim.push_dongle_input({0x03, 0xCC}, 40);
    // 40 bytes were declared but 2 arrived, so the count must be 2; a caller trusting 40 would
    // read past its 16-byte buffer.
    ASSERT_EQ(dongle->recv_data(buffer.data(), buffer.size(), count, 5s), result_e::Success);
    EXPECT_EQ(count, 2u);
    // A report longer than the buffer: cut to the buffer.
    sim.push_dongle_input(sim_bytes_t(30, 0x11));
    // The size passed is 8 though the array holds 16, so 8 of the 30 bytes are reported.
    ASSERT_EQ(dongle->recv_data(buffer.data(), 8, count, 5s), result_e::Success);
    EXPECT_EQ(count, 8u);

    // 03 05 and a single byte: no input report.
    sim.push_tunnel({0x03, 0x05, 0x01});
    EXPECT_EQ(dongle->recv_data(buffer.data(), buffer.size(), count, 5s), result_e::CommandInvalidPacket);
    // The malformed report was used up by the call before, so nothing is left and the short wait
    // runs out.
    EXPECT_EQ(dongle->recv_data(buffer.data(), buffer.size(), count, 10ms), result_e::IoTimedOut);
}

TEST(TrennicDongleTimeout, ModeSwitchRequestWaitsLonger) {
    // The longer wait needs the first four bytes 03 09 01 01; what follows them does not matter.
    // With the fourth byte missing, or 02 in its place, the wait stays at 3 seconds.
    const std::vector<std::pair<std::vector<std::uint8_t>, std::chrono::seconds>> cases = {
        {{0x03, 0x09, 0x01, 0x01, 0x05}, 6s}, {{0x03, 0x09, 0x01, 0x01}, 6s}, {{0x03, 0x09, 0x01}, 3s},
        {{0x03, 0x09, 0x01, 0x02}, 3s},       {{0x03, 0x01}, 3s},
    };
    const TrennicDongleDatagramType type(trennic_dongle_report_id, false);
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(trennic_dongle_response_timeout(request), expected);
        // The datagram type must give the same wait as the free function, since requests sent
        // through it take their timeout from here.
        EXPECT_EQ(type.get_request_timeout_ms(request, type.get_command_info(request)), expected);
    }
}

}  // namespace
}  // namespace ulvor::dci::testing
