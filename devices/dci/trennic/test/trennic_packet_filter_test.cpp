// The Trennic packet filter on reports built by hand: an escaped EOT at the end of a
// report is no end of message, a length byte past the report, overflowing lengths, and the
// framing of the special bytes in header, payload and CRC.

#include <gtest/gtest.h>

#include "dci/common/checksum.h"
#include "dci/trennic/trennic_datagram_io.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;

bytes_t datagram(const bytes_t& payload) {
    bytes_t d = {0xEF, 0xBE, 0x01, 0x00, 0x00, 0x04, 0x05, 0x00, static_cast<std::uint8_t>(payload.size()), 0x00,
                 crc8(payload.data(), payload.size()), 0x00};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

bytes_t report(const bytes_t& stream_part) {
    bytes_t r = {0x48, static_cast<std::uint8_t>(stream_part.size())};
    r.insert(r.end(), stream_part.begin(), stream_part.end());
    r.resize(64, 0x00);
    return r;
}

struct FilterFixture : ::testing::Test {
    std::shared_ptr<TrennicPelnarparserDatagramType> type =
        std::make_shared<TrennicPelnarparserDatagramType>(trennic_base_report_id);
    TrennicPacketFilter reply{type, trennic_command_info_t{{0x01, 0x01}, 2, "[]"}};
};

TEST_F(FilterFixture, EscapedEotEndingAReportWaitsForTheRest) {
    const bytes_t d = datagram({0xEF, 0xEE, 0x04, 0x02, 0x00});
    const bytes_t stream = trennic_frame_stream(d);
    // Cut just after the payload's escaped 0x04: DLE EOT ends the first part.
    std::size_t cut = 0;
    for (std::size_t i = 16; i < stream.size(); ++i) {
        if (stream[i - 1] == trennic_dle && stream[i] == trennic_eot) {
            cut = i + 1;
            break;
        }
    }
    ASSERT_NE(cut, 0u);
    const bytes_t first(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    const bytes_t rest(stream.begin() + static_cast<std::ptrdiff_t>(cut), stream.end());
    const TrennicPacketFilter mode_reply{type, trennic_command_info_t{{0xEF, 0xEE, 0x04}, 5, "[]"}};
    const auto partial = mode_reply({report(first)});
    ASSERT_TRUE(std::holds_alternative<multi_packet_filter_error_e>(partial));
    EXPECT_EQ(std::get<multi_packet_filter_error_e>(partial), multi_packet_filter_error_e::NeedMoreData);
    const auto whole = mode_reply({report(first), report(rest)});
    ASSERT_TRUE(std::holds_alternative<packet_t>(whole));
    EXPECT_EQ(std::get<packet_t>(whole), d);
}

TEST_F(FilterFixture, StreamEscapesEverySpecialByteOnce) {
    const bytes_t d = datagram({0x01, 0x01});
    const bytes_t stream = trennic_frame_stream(d);
    EXPECT_EQ(stream.front(), trennic_soh);
    EXPECT_EQ(stream.back(), trennic_eot);
    bytes_t unstuffed;
    for (std::size_t i = 1; i + 1 < stream.size(); ++i) {
        if (stream[i] == trennic_dle) {
            ++i;
            ASSERT_TRUE(stream[i] == 0x01 || stream[i] == 0x04 || stream[i] == 0x10);
        } else {
            ASSERT_FALSE(stream[i] == 0x01 || stream[i] == 0x04);
        }
        unstuffed.push_back(stream[i]);
    }
    const std::uint16_t crc = crc16_ccitt(d.data(), d.size());
    bytes_t expected = d;
    expected.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    expected.push_back(static_cast<std::uint8_t>(crc >> 8));
    EXPECT_EQ(unstuffed, expected);
}

TEST_F(FilterFixture, MalformedReportsAreDiscarded) {
    const bytes_t stream = trennic_frame_stream(datagram({0x01, 0x01}));
    bytes_t too_long = report(stream);
    too_long[1] = 63;
    bytes_t other_id = report(stream);
    other_id[0] = 0x50;
    bytes_t no_soh = report(bytes_t(stream.begin() + 1, stream.end()));
    const std::vector<std::vector<bytes_t>> cases = {
        {bytes_t{0x48}}, {too_long}, {other_id}, {no_soh}, {report(bytes_t(200 % 62, 0x00)), report(stream)},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto r = reply(cases[i]);
        ASSERT_TRUE(std::holds_alternative<multi_packet_filter_error_e>(r)) << i;
        EXPECT_EQ(std::get<multi_packet_filter_error_e>(r), multi_packet_filter_error_e::Discard) << i;
    }
    // Four full reports exceed the one-byte total length.
    const bytes_t full(62, 0x00);
    const auto overflow = reply({report(full), report(full), report(full), report(full), report(full)});
    EXPECT_EQ(std::get<multi_packet_filter_error_e>(overflow), multi_packet_filter_error_e::Discard);
}

TEST(TrennicStatusTest, StatusNibblesMapToResults) {
    const std::vector<std::pair<std::uint8_t, result_e>> cases = {
        {0, result_e::Success},          {1, result_e::CommandUnknown},
        {2, result_e::CommandNotSupported}, {3, result_e::CommandFailed},
        {4, result_e::CommandFailedDeviceBusy}, {5, result_e::CommandTimedOut},
        {6, result_e::CommandIllegal},   {7, result_e::CommandLimitedFunctionality},
        {8, result_e::CommandRetry},     {9, result_e::CommandIllegal},
        {15, result_e::CommandIllegal},
    };
    for (const auto& [status, expected] : cases) {
        EXPECT_EQ(trennic_status_to_result(status), expected) << int(status);
    }
}

}  // namespace
}  // namespace ulvor::dci
