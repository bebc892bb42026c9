#include "dci/io/usb_io.h"

#include <gtest/gtest.h>

#include "recording_logger.h"

namespace {

using namespace ulvor::dci;
using namespace ulvor::dci::testing;

std::vector<std::uint8_t> config_with(std::vector<std::vector<std::uint8_t>> descriptors) {
    std::vector<std::uint8_t> d = {9, 2, 0, 0, 1, 1, 0, 0x80, 50};
    for (auto& x : descriptors) d.insert(d.end(), x.begin(), x.end());
    d[2] = static_cast<std::uint8_t>(d.size());
    return d;
}

TEST(UsbSetupPacket, RequestTypePacksDirectionTypeRecipient) {
    EXPECT_EQ((usb_setup_packet_t{1, 1, 1, 3, 0, 0}).request_type(), 0xA1);
    EXPECT_EQ((usb_setup_packet_t{0, 2, 0, 0, 0, 0}).request_type(), 0x40);
    EXPECT_EQ((usb_setup_packet_t{0, 0, 2, 0, 0, 0}).request_type(), 0x02);
}

TEST(FindInterfaceNumber, WalksDescriptorChain) {
    const std::vector<std::uint8_t> dfu = {9, 4, 3, 0, 0, 0xFE, 0x01, 0x02, 0};
    const std::vector<std::uint8_t> dfu_p3 = {9, 4, 4, 0, 0, 0xFE, 0x01, 0x03, 0};
    const std::vector<std::uint8_t> hid = {9, 4, 0, 0, 1, 0x03, 0x00, 0x00, 0};
    const std::vector<std::uint8_t> bad_length = {10, 4, 1, 0, 0, 0xFE, 0x01, 0x02, 0, 0};
    const std::vector<std::uint8_t> zero_length = {0, 0x21, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> protocols = {0x00, 0x02, 0x01};
    struct Case {
        const char* name;
        std::vector<std::uint8_t> config;
        bool with_list;
        result_e result;
        std::uint8_t number;
    } cases[] = {
        {"found after another interface", config_with({hid, dfu}), true, result_e::Success, 3},
        {"bad length before a match", config_with({bad_length, dfu}), true, result_e::IoBadDescriptor, 0xEE},
        {"protocol not in list", config_with({dfu_p3}), true, result_e::IoBadDescriptor, 0xEE},
        {"protocol without list", config_with({dfu_p3}), false, result_e::Success, 4},
        {"no such interface", config_with({hid}), true, result_e::IoNoInterface, 0xEE},
        {"zero length ends walk", config_with({zero_length, dfu}), true, result_e::IoBadDescriptor, 0xEE},
        {"too short", {9, 2, 9}, true, result_e::IoNoInterface, 0xEE},
    };
    for (const auto& c : cases) {
        RecordingLogger log;
        std::uint8_t n = 0xEE;
        EXPECT_EQ(USBIO::find_interface_number(c.config, 0xFE, 0x01,
                                               c.with_list ? std::optional(protocols) : std::nullopt, n),
                  c.result)
            << c.name;
        EXPECT_EQ(n, c.number) << c.name;
        if (std::string(c.name) == "protocol not in list") {
            EXPECT_EQ(log->count("unsupported protocol version (3)"), 1);
        }
    }
}

}  // namespace
