#include "dci/qtil/qtil_pelnar_generated.h"

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/qtil/qtil_command_table.h"
#include "qtil_test_datagrams.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;
using test::words_bytes;

using test::ScriptedEndpoint;

class PelnarGeneratedTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedEndpoint::state_t> endpoint = std::make_shared<ScriptedEndpoint::state_t>();
    QtilPelnarparserGenerated pelnar{std::make_unique<ScriptedEndpoint>(endpoint)};
    test::ScopedRecordingLogger log;

    void answer(const bytes_t& payload, result_e r = result_e::Success) { endpoint->answers.emplace_back(r, payload); }
    std::string last_line() const { return log->lines().empty() ? "" : log->lines().back().text; }
};

TEST(PelnarLayouts, MatchTheCommandTableRowForRow) {
    const auto& layouts = pelnar_command_layouts();
    const auto& table = qtil_command_table();
    ASSERT_EQ(layouts.size(), 169u);
    ASSERT_EQ(table.size(), layouts.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        EXPECT_EQ(layouts[i].words, table[i].words) << layouts[i].name;
        // The table's size is the expected answer less one byte per command word.
        EXPECT_EQ(static_cast<std::int64_t>(layouts[i].answer_bytes) - static_cast<std::int64_t>(layouts[i].words.size()),
                  table[i].payload_size)
            << layouts[i].name;
        if (i > 0) {
            const auto& a = layouts[i - 1].words;
            const auto& b = layouts[i].words;
            EXPECT_TRUE(a[0] > b[0] || (a[0] == b[0] && a < b)) << layouts[i].name;
        }
    }
}

TEST_F(PelnarGeneratedTest, EightBitRequestFieldTakesAWord) {
    answer(words_bytes({0x17, 0x23}));
    EXPECT_EQ(pelnar.ANC_DisableHearThroughInCall(pelnar_e8_t{1}), result_e::Success);
    EXPECT_EQ(endpoint->requests.at(0), (bytes_t{0x17, 0x00, 0x23, 0x00, 0x01, 0x00}));
    EXPECT_EQ(endpoint->answer_sizes.at(0), 4u);
    EXPECT_EQ(last_line(), "[]: QtilPelnarparserGenerated::ANC_DisableHearThroughInCall: idisable: 1, result: Success");
}

TEST_F(PelnarGeneratedTest, ThirtyTwoBitFieldsGoHighWordFirst) {
    std::array<std::uint16_t, 116> data{};
    data[0] = 0x1234;
    Upgrade_ProcessData_Status_e status{};
    std::uint32_t offset = 0;
    answer({0x19, 0x00, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02});
    EXPECT_EQ(pelnar.Upgrade_ProcessData232(0x10000, data, status, offset), result_e::Success);
    const auto& sent = endpoint->requests.at(0);
    ASSERT_EQ(sent.size(), 240u);
    EXPECT_EQ(bytes_t(sent.begin(), sent.begin() + 10), (bytes_t{0x19, 0x00, 0x11, 0x00, 0x01, 0x00, 0x00, 0x00, 0x34, 0x12}));
    EXPECT_EQ(bytes_t(sent.begin() + 10, sent.end()), bytes_t(230, 0));
    EXPECT_EQ(status, Upgrade_ProcessData_Status_e{1});
    EXPECT_EQ(offset, 512u);
}

TEST_F(PelnarGeneratedTest, EightBitAnswerTakesTheLowByte) {
    std::uint8_t level = 0;
    answer({0x17, 0x00, 0x1B, 0x00, 0x05, 0xFF});
    EXPECT_EQ(pelnar.ANC_GetMaxAdjustableANCLevel(level), result_e::Success);
    EXPECT_EQ(level, 5);
}

TEST_F(PelnarGeneratedTest, StatusBeforeValueAndBytesAfterTheFieldsIgnored) {
    pelnar_e8_t status{};
    std::uint16_t latency = 0;
    answer({0x0A, 0x00, 0x17, 0x00, 0x01, 0x00, 0xE8, 0x03, 0x77, 0x77});
    EXPECT_EQ(pelnar.Sound_GetPelnarBidirAudioLinkLatency(status, latency), result_e::Success);
    EXPECT_EQ(status, pelnar_e8_t{1});
    EXPECT_EQ(latency, 1000);
}

TEST_F(PelnarGeneratedTest, AnAnswerEndingInsideTheFieldsThrowsAfterTheFieldsItHolds) {
    std::uint16_t voltage = 7;
    std::uint16_t level = 7;
    answer({0x12, 0x00, 0x01, 0x00, 0x10, 0x00});
    try {
        pelnar.Battery_GetBatteryVoltageLevel(voltage, level);
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::CommandInvalidPacket);
    }
    EXPECT_EQ(voltage, 0x10);
    EXPECT_EQ(level, 7);
}

TEST_F(PelnarGeneratedTest, AFailedExchangeTouchesNoOutputAndStillLogs) {
    std::array<std::uint16_t, 3> version{9, 9, 9};
    answer({}, result_e::CommandFailed);
    EXPECT_EQ(pelnar.Service_GetSwVersion(version), result_e::CommandFailed);
    EXPECT_EQ(version, (std::array<std::uint16_t, 3>{9, 9, 9}));
    EXPECT_EQ(last_line(), "[]: QtilPelnarparserGenerated::Service_GetSwVersion: opVer: [9, 9, 9], result: CommandFailed");
}

TEST_F(PelnarGeneratedTest, OnlyRebootAndDfuExpectRemoval) {
    pelnar_e8_t status{};
    pelnar.Boot_WarmReboot();
    pelnar.Service_EnterDfu(status);
    pelnar.Boot_SetBootMode(pelnar_e16_t{1});
    EXPECT_EQ(endpoint->removal_expected, (std::vector<bool>{true, true, false}));
}

TEST_F(PelnarGeneratedTest, CountedListReadsItsCountAndRefusesMoreThanFit) {
    std::uint16_t length = 0;
    std::array<std::uint16_t, 40> data;
    data.fill(0xAAAA);
    auto three = words_bytes({0x11, 0x01, 3, 0x0101, 0x0202, 0x0303});
    answer(three);
    EXPECT_EQ(pelnar.Flash_GetPSKey(26, length, data), result_e::Success);
    EXPECT_EQ(endpoint->answer_sizes.at(0), 86u);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(data[2], 0x0303);
    EXPECT_EQ(data[3], 0xAAAA);

    std::vector<std::uint16_t> too_many(43, 0x4444);
    too_many[0] = 0x11;
    too_many[1] = 0x01;
    too_many[2] = 41;
    bytes_t payload;
    for (const auto w : too_many) {
        payload.push_back(static_cast<std::uint8_t>(w & 0xFF));
        payload.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    answer(payload);
    data.fill(0xAAAA);
    EXPECT_EQ(pelnar.Flash_GetPSKey(26, length, data), result_e::CommandInvalidPacket);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(data[0], 0xAAAA);
}

TEST_F(PelnarGeneratedTest, BluetoothAddressFieldsAndSignedWords) {
    pelnar_e16_t status{};
    pelnar.Device_DeletePairedDevice(0x3456, 0x78, 0x9ABC, status);
    EXPECT_EQ(endpoint->requests.at(0),
              (bytes_t{0x06, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x56, 0x34, 0x78, 0x00, 0xBC, 0x9A}));
    pelnar.Input_SetCustomEQBandLevel(2, -6, status);
    EXPECT_EQ(endpoint->requests.at(1), (bytes_t{0x08, 0x00, 0x25, 0x00, 0x02, 0x00, 0xFA, 0xFF}));
}

TEST_F(PelnarGeneratedTest, ActivationTypeIsLoggedByName) {
    pelnar_e16_t status{};
    pelnar.Upgrade_Activate(upgrade_activation_type_e::IDLE, status);
    EXPECT_EQ(endpoint->requests.at(0), (bytes_t{0x19, 0x00, 0x04, 0x00, 0x01, 0x00}));
    EXPECT_NE(last_line().find("iActivationType: IDLE"), std::string::npos);
    pelnar.Upgrade_Activate(static_cast<upgrade_activation_type_e>(7), status);
    EXPECT_NE(last_line().find("iActivationType: unknown IQtilPelnarParser::upgrade_activation_type_e 0x7"),
              std::string::npos);
}

TEST_F(PelnarGeneratedTest, ProtocolVersionWithoutTraffic) {
    EXPECT_EQ(pelnar.generated_protocol_version().to_string(), FirmwareVersion::qtil_protocol(1, 0, 419).to_string());
    EXPECT_TRUE(endpoint->requests.empty());
}

}  // namespace
}  // namespace ulvor::dci
