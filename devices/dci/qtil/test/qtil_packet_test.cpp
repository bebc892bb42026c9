#include "dci/qtil/qtil_packet.h"

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "qtil_test_datagrams.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using test::qtil_datagram;
using test::words_bytes;

TEST(QtilPacket, RequestHeaderCarriesTheEndpointLengthAndCrc) {
    const auto payload = words_bytes({0x0017, 0x0023, 0x0001});
    const QtilRequest device(BufferView(payload.data(), payload.size()), {});
    const std::vector<std::uint8_t> expected{0x01, 0xEB, 0xFE, 0x01, 0x00, 0x00, 0x00,
                                             0x01, 0x00, 0x06, 0x00, 0x0F, 0x00};
    const auto header = device.get_header();
    EXPECT_EQ(std::vector<std::uint8_t>(header.begin(), header.end()), expected);
    auto serialized = device.serialize();
    ASSERT_EQ(serialized.size(), 19u);
    EXPECT_EQ(std::vector<std::uint8_t>(serialized.begin() + 13, serialized.end()), payload);

    const auto nested = QtilRequest(BufferView(payload.data(), payload.size()), {0x01, 0x05, 0x00, 1}).get_header();
    EXPECT_EQ(nested[5], 0x01);
    EXPECT_EQ(nested[7], 0x05);
}

TEST(QtilPacket, EmptyRequestIsThirteenBytesWithTheEmptyCrc) {
    const auto bytes = QtilRequest(BufferView(), {}).serialize();
    ASSERT_EQ(bytes.size(), 13u);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(bytes[10], 0);
    EXPECT_EQ(bytes[11], 0xFF);
}

struct validate_case_t {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
};

std::vector<std::uint8_t> with(std::vector<std::uint8_t> bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

TEST(QtilPacket, AcceptanceChecks) {
    const auto empty_answer = qtil_datagram(0x00, {});
    auto twenty = qtil_datagram(0x00, std::vector<std::uint8_t>(20, 0x11));
    twenty.pop_back();
    const validate_case_t cases[] = {
        {"empty payload, crc ff", empty_answer, true},
        {"empty payload, crc 00", with(empty_answer, 11, 0x00), false},
        {"nothing", {}, false},
        {"twelve bytes", std::vector<std::uint8_t>(empty_answer.begin(), empty_answer.begin() + 12), false},
        {"report id 2, short", {0x02, 0xEB}, false},
        {"bad preamble", with(empty_answer, 2, 0xFF), false},
        {"one byte short", twenty, false},
        {"zero padding after payload", qtil_datagram(0x00, words_bytes({6, 20}), 0x01, 64), true},
        {"two payload bytes", qtil_datagram(0x00, {0x00, 0x2F}), true},
    };
    test::ScopedRecordingLogger log;
    for (const auto& c : cases) {
        const QtilReceivedPacket packet(BufferView(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(packet.validate(), c.valid) << c.name;
    }
    // The short report of the wrong kind is refused at its report id, before its size.
    log->clear();
    const std::vector<std::uint8_t> foreign{0x02, 0xEB};
    QtilReceivedPacket(BufferView(foreign.data(), foreign.size())).validate();
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_NE(log->lines()[0].text.find("Unexpected report id [2]"), std::string::npos);
}

TEST(QtilPacket, PayloadOfATruncatedReportIsEmpty) {
    auto bytes = qtil_datagram(0x00, std::vector<std::uint8_t>(20, 0x11));
    bytes.pop_back();
    test::ScopedRecordingLogger log;
    EXPECT_TRUE(QtilReceivedPacket(BufferView(bytes.data(), bytes.size())).get_payload().empty());
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(QtilPacket, FieldReads) {
    const auto bytes = qtil_datagram(0x81, words_bytes({6, 20}), 0x04, 0, 0x07);
    const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
    EXPECT_EQ(packet.status(), 8);
    EXPECT_FALSE(packet.is_event());
    EXPECT_EQ(packet.address_byte1(), 0x04);
    EXPECT_EQ(packet.address_byte2(), 0x07);
    EXPECT_EQ(packet.payload_length(), 4);
    EXPECT_EQ(packet.get_command_words(), (std::vector<std::uint16_t>{6, 20}));
}

TEST(QtilPacket, CommandInfoIsFoundByPrefixAndCached) {
    const auto payload = words_bytes({0x0019, 0x0010, 0x1234});
    const QtilRequest request(BufferView(payload.data(), payload.size()), {});
    EXPECT_EQ(request.get_command_info().words, (std::vector<std::uint16_t>{0x0019, 0x0010}));
    EXPECT_EQ(&request.get_command_info(), &request.get_command_info());

    const auto unknown = words_bytes({0x0099, 1, 2, 3, 4, 5, 6});
    test::ScopedRecordingLogger log;
    EXPECT_TRUE(QtilRequest(BufferView(unknown.data(), unknown.size()), {}).get_command_info().empty());
    ASSERT_EQ(log->lines().size(), 1u);
    EXPECT_EQ(log->lines()[0].text, "[]: get_command_info: command not found! 0099 0001 0002 0003 0004");
    EXPECT_EQ(log->lines()[0].level, Logger::warning_level_e::Critical);
}

TEST(QtilPacket, BufferViewRefusesAnIndexAtItsEnd) {
    const std::uint8_t bytes[3] = {1, 2, 3};
    const BufferView view(bytes, 3);
    EXPECT_EQ(view[2], 3);
    try {
        (void)view[3];
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::InvalidParameter);
        EXPECT_EQ(e.message(), "BufferView::operator[]: Index 3 is out of range, size is 3");
    }
    EXPECT_TRUE(BufferView().empty());
    EXPECT_TRUE(BufferView(bytes, bytes).empty());
}

}  // namespace
}  // namespace ulvor::dci
