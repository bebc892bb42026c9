// DFU 1.1 class requests of the legacy transport, byte by byte, over configuration
// descriptors that differ in their DFU interface and functional descriptor.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/usb_io.h"
#include "dci/qtil/legacy_dfu_transport.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;

// A device behind the USB firmware-update driver that keeps each request and answers
// GETSTATUS with the bytes it is given.
class RecordingUsbIo : public USBIO {
public:
    struct request_t {
        std::uint8_t request_type;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        bytes_t data;
    };

    explicit RecordingUsbIo(bytes_t configuration) : configuration_(std::move(configuration)) {}

    result_e control_request(const usb_setup_packet_t& setup, const std::uint8_t* out, std::uint32_t out_length,
                             std::uint8_t* in, std::uint32_t in_length, std::uint32_t& transferred) override {
        requests.push_back({setup.request_type(), setup.request, setup.value, setup.index,
                            out ? bytes_t(out, out + out_length) : bytes_t{}});
        transferred = 0;
        if (setup.direction == 1) {
            const auto n = std::min<std::size_t>(in_length, status.size());
            std::copy_n(status.begin(), n, in);
            transferred = static_cast<std::uint32_t>(n);
        }
        return answer;
    }
    result_e get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) override {
        descriptor = configuration_;
        return result_e::Success;
    }
    result_e reset_device() override {
        ++resets;
        return result_e::Success;
    }
    result_e reenumerate() override { return result_e::NotImplemented; }
    result_e claim_interface(std::uint8_t interface_number) override {
        claimed = interface_number;
        return result_e::Success;
    }
    bool is_kernel_driver_active() override { return false; }

    std::vector<request_t> requests;
    bytes_t status{0x00, 0x05, 0x00, 0x00, 0x02, 0x00};
    result_e answer = result_e::Success;
    int resets = 0;
    std::optional<std::uint8_t> claimed;

private:
    bytes_t configuration_;
};

// A configuration with one DFU interface (`number`, `protocol`) followed by `functional`.
bytes_t configuration(std::uint8_t number, std::uint8_t protocol, const bytes_t& functional) {
    bytes_t d{9, 2, 0, 0, 1, 1, 0, 0x80, 50, 9, 4, number, 0, 0, 0xFE, 0x01, protocol, 0};
    for (const auto b : functional) {
        d.push_back(b);
    }
    d[2] = static_cast<std::uint8_t>(d.size());
    return d;
}

bytes_t functional(std::uint8_t attributes, std::uint16_t detach, std::uint16_t transfer, std::uint8_t length = 9) {
    bytes_t f{length, 0x21, attributes, static_cast<std::uint8_t>(detach), static_cast<std::uint8_t>(detach >> 8),
              static_cast<std::uint8_t>(transfer), static_cast<std::uint8_t>(transfer >> 8), 0x10, 0x01};
    f.resize(std::max<std::size_t>(length, 2), 0);
    return f;
}

struct settings_case_t {
    const char* name;
    bytes_t configuration;
    result_e construction;
    std::uint8_t interface_number;
    std::chrono::milliseconds detach;
    std::uint16_t transfer_size;
    bool tolerant;
};

TEST(LegacyDfuTransport, SettingsFollowTheConfigurationDescriptor) {
    using std::chrono::milliseconds;
    const settings_case_t cases[] = {
        {"a long detach timeout is capped", configuration(2, 2, functional(0x0B, 20000, 1024)), result_e::Success, 2,
         milliseconds(15000), 1024, false},
        {"a short one is taken", configuration(0, 2, functional(0x0F, 500, 64)), result_e::Success, 0,
         milliseconds(500), 64, true},
        {"a transfer size past one control transfer is cut to it", configuration(0, 2, functional(0x0B, 500, 0xFFFF)),
         result_e::Success, 0, milliseconds(500), 4096, false},
        {"one control transfer's worth is taken", configuration(0, 2, functional(0x0B, 500, 4096)), result_e::Success,
         0, milliseconds(500), 4096, false},
        {"DFU 1.0 runtime protocol", configuration(1, 0, functional(0x04, 100, 256)), result_e::Success, 1,
         milliseconds(100), 256, true},
        {"unaccepted protocol", configuration(1, 3, functional(0x0B, 100, 256)), result_e::IoBadDescriptor, 0,
         milliseconds(0), 0, false},
        {"no functional descriptor", configuration(0, 2, {}), result_e::IoNoInterface, 0, milliseconds(0), 0, false},
        {"functional descriptor too short", configuration(0, 2, functional(0x0B, 100, 256, 7)),
         result_e::IoBadDescriptor, 0, milliseconds(0), 0, false},
        {"a zero length breaks the chain", configuration(0, 2, bytes_t{0, 0x24, 1, 2}), result_e::IoBadDescriptor, 0,
         milliseconds(0), 0, false},
        {"a descriptor running past the end", configuration(0, 2, bytes_t{12, 0x21, 0x0B, 0x64, 0, 0, 1}),
         result_e::IoBadDescriptor, 0, milliseconds(0), 0, false},
        {"no DFU interface", bytes_t{9, 2, 18, 0, 1, 1, 0, 0x80, 50, 9, 4, 0, 0, 0, 0x03, 0x00, 0, 0},
         result_e::IoNoInterface, 0, milliseconds(0), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto io = std::make_unique<RecordingUsbIo>(c.configuration);
        auto* raw = io.get();
        if (c.construction != result_e::Success) {
            try {
                LegacyDfuTransport t(std::move(io));
                ADD_FAILURE() << "constructed";
            } catch (const dci_exception& e) {
                EXPECT_EQ(e.code(), c.construction);
            }
            continue;
        }
        LegacyDfuTransport t(std::move(io));
        EXPECT_EQ(t.interface_number(), c.interface_number);
        EXPECT_EQ(raw->claimed, std::optional<std::uint8_t>(c.interface_number));
        EXPECT_EQ(t.detach_timeout(), c.detach);
        EXPECT_EQ(t.get_transfer_size(), c.transfer_size);
        EXPECT_EQ(t.is_manifestation_tolerant(), c.tolerant);
    }
}

TEST(LegacyDfuTransport, SettingsFailureNamesTheStep) {
    try {
        LegacyDfuTransport t(std::make_unique<RecordingUsbIo>(configuration(0, 2, {})));
        FAIL() << "constructed";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::IoNoInterface);
        EXPECT_STREQ(e.what(), "LegacyDfuTransport could not get DFU settings");
    }
}

// Every request goes to the DFU interface as a class request; the detach carries its
// timeout, the download its block number and bytes. The status gives the poll timeout in
// its three little-endian bytes.
TEST(LegacyDfuTransport, RequestsOnTheWire) {
    auto io = std::make_unique<RecordingUsbIo>(configuration(3, 2, functional(0x0B, 500, 64)));
    io->status = {0x00, 0x34, 0x12, 0x01, 0x02, 0x00};
    auto* raw = io.get();
    auto now = std::chrono::steady_clock::time_point{};
    LegacyDfuTransport t(
        std::move(io), [&now] { return now; }, [&now](std::chrono::milliseconds d) { now += d; });
    std::uint8_t state = 0, status = 0xFF;
    ASSERT_EQ(t.get_state_and_status(state, status), result_e::Success);
    EXPECT_EQ(state, 0x02);
    EXPECT_EQ(status, 0x00);
    EXPECT_EQ(t.poll_timeout(), std::chrono::milliseconds(0x011234));
    EXPECT_EQ(t.clear_device_status(), result_e::Success);
    EXPECT_EQ(t.detach(), result_e::Success);
    const std::uint8_t block[3] = {0xA1, 0xB2, 0xC3};
    EXPECT_EQ(t.send_fw_data(block, 3, 0x0102), result_e::Success);
    EXPECT_EQ(t.reset_device(), result_e::Success);

    ASSERT_EQ(raw->requests.size(), 4u);
    const struct {
        std::uint8_t type, request;
        std::uint16_t value;
        bytes_t data;
    } expected[] = {{0xA1, 3, 0, {}}, {0x21, 4, 0, {}}, {0x21, 0, 500, {}}, {0x21, 1, 0x0102, {0xA1, 0xB2, 0xC3}}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(raw->requests[i].request_type, expected[i].type);
        EXPECT_EQ(raw->requests[i].request, expected[i].request);
        EXPECT_EQ(raw->requests[i].value, expected[i].value);
        EXPECT_EQ(raw->requests[i].index, 3);
        EXPECT_EQ(raw->requests[i].data, expected[i].data);
    }
    // The detach resets the device into DFU mode; reset_device resets it again.
    EXPECT_EQ(raw->resets, 2);
}

TEST(LegacyDfuTransport, ShortStatusIsAnUnexpectedPacket) {
    auto io = std::make_unique<RecordingUsbIo>(configuration(0, 2, functional(0x0B, 500, 64)));
    io->status = {0x00, 0x05, 0x00, 0x00, 0x02};
    LegacyDfuTransport t(std::move(io));
    std::uint8_t state = 7, status = 7;
    EXPECT_EQ(t.get_state_and_status(state, status), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(state, 7);
}

// A download is followed by a pause up to 10 ms after it was issued, on the injected
// clock, whether or not the device took the block.
TEST(LegacyDfuTransport, DownloadsArePacedAlsoWhenTheyFail) {
    for (const auto answer : {result_e::Success, result_e::IoPipeStalled}) {
        SCOPED_TRACE(static_cast<int>(answer));
        auto io = std::make_unique<RecordingUsbIo>(configuration(0, 2, functional(0x0B, 500, 64)));
        io->answer = answer;
        auto now = std::chrono::steady_clock::time_point{};
        std::chrono::milliseconds slept{0};
        LegacyDfuTransport t(
            std::move(io), [&now] { return now += std::chrono::milliseconds(3); },
            [&](std::chrono::milliseconds d) {
                slept += d;
                now += d;
            });
        const std::uint8_t block[1] = {1};
        EXPECT_EQ(t.send_fw_data(block, 1, 0), answer);
        EXPECT_GE(slept, std::chrono::milliseconds(4));
        EXPECT_LE(slept, std::chrono::milliseconds(10));
    }
}

}  // namespace
}  // namespace ulvor::dci
