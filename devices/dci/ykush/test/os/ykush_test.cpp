// The YKUSH hub against its simulator: request bytes, reply checks and retries, port
// features per model and the firmware version.

#include <gtest/gtest.h>

#include "../../../common/test/recording_logger.h"
#include "dci/io/raw_device_io.h"
#include "dci/ykush/ykush_device.h"
#include "dci/ykush/ykush_features.h"
#include "listed_features.h"
#include "ykush_simulator.h"

namespace ulvor::dci::testing {
namespace {

bool logged(const test::RecordingLogger& log, const std::string& text) {
    for (const auto& line : log.lines()) {
        if (line.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class SimulatedYkush : public YkushDevice {
public:
    SimulatedYkush(YkushSimulator& sim, std::uint16_t product_id)
        : YkushDevice({}, internal_device_details_t(hardware_id_t{0x04D8, product_id, 0x0100, {}, "", "YKUSH",
                                                                   "YK12345"})),
          sim_(sim) {}
    std::unique_ptr<RawDeviceIO> open_io() override { return sim_.open_io(); }

private:
    YkushSimulator& sim_;
};

struct YkushFixture : ::testing::Test {
    device_setting_t port(device_feature_e f, feature_value_e v = feature_value_e::Undefined) {
        device_setting_t s;
        s.feature = f;
        s.value = v;
        return s;
    }
    test::ScopedRecordingLogger log;
    YkushSimulator sim;
    std::shared_ptr<SimulatedYkush> hub = std::make_shared<SimulatedYkush>(sim, 0xF11B);
    std::unique_ptr<DeviceSettings> settings = hub->create_settings_interface();
};

TEST_F(YkushFixture, SwitchingAPortSendsItsCommandAndReadingItAsksTheBoard) {
    struct {
        device_feature_e feature;
        feature_value_e value;
        std::uint8_t command;
    } cases[] = {
        {device_feature_e::YkushPort2, feature_value_e::YkushPortOn, 0x12},
        {device_feature_e::YkushPort1, feature_value_e::YkushPortOn, 0x11},
        {device_feature_e::YkushPort1, feature_value_e::YkushPortOff, 0x01},
        {device_feature_e::YkushPort3, feature_value_e::YkushPortOn, 0x13},
        {device_feature_e::YkushPortAll, feature_value_e::YkushPortOff, 0x0A},
        {device_feature_e::YkushPortAll, feature_value_e::YkushPortOn, 0x1A},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(settings->set_setting(port(c.feature, c.value)), result_e::Success);
        const auto sent = sim.requests().back();
        ASSERT_EQ(sent.size(), 65u);
        std::vector<std::uint8_t> expected(65, 0);
        expected[1] = c.command;
        EXPECT_EQ(sent, expected);
    }
    EXPECT_TRUE(sim.port(1) && sim.port(2) && sim.port(3));
    sim.set_port(2, false);
    auto read = port(device_feature_e::YkushPort2, feature_value_e::YkushPortOn);
    ASSERT_EQ(settings->get_setting(read), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(read.value), feature_value_e::YkushPortOff);
    EXPECT_EQ(sim.requests().back()[1], 0x22);
}

TEST_F(YkushFixture, ReadingAllPortsSendsNothing) {
    auto all = port(device_feature_e::YkushPortAll, feature_value_e::YkushPortOn);
    EXPECT_EQ(settings->get_setting(all), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(all.value), feature_value_e::Undefined);
    EXPECT_TRUE(sim.requests().empty());
}

TEST_F(YkushFixture, AWrongReplyIsRetriedThriceThenFails) {
    sim.answer_with(0x01, 0x02, 4);
    EXPECT_EQ(settings->set_setting(port(device_feature_e::YkushPort2, feature_value_e::YkushPortOn)),
              result_e::CommandUnexpectedPacket);
    EXPECT_EQ(sim.requests().size(), 4u);
    EXPECT_TRUE(logged(*log, "YkushSettings::_set_setting: [YK12345] unexpected response[0] == 0x01, response[1] == 0x02"));
    EXPECT_TRUE(logged(*log, "YkushSettings::_set_setting: [YK12345] Unable to set setting, error:"));
    // A wrong reply once, then the right one.
    sim.answer_with(0x00, 0x12, 1);
    EXPECT_EQ(settings->set_setting(port(device_feature_e::YkushPort2, feature_value_e::YkushPortOn)),
              result_e::Success);
    EXPECT_EQ(sim.requests().size(), 6u);
}

TEST_F(YkushFixture, PortStateBytesReadByTheirHighNibble) {
    struct {
        std::uint8_t state;
        result_e result;
        feature_value_e value;
    } cases[] = {
        {0x13, result_e::Success, feature_value_e::YkushPortOn},
        {0x05, result_e::Success, feature_value_e::YkushPortOff},
        {0x25, result_e::CommandUnexpectedPacket, feature_value_e::VideoSetting},
    };
    for (const auto& c : cases) {
        sim.answer_with(0x01, c.state, 1);
        auto read = port(device_feature_e::YkushPort1, feature_value_e::VideoSetting);
        EXPECT_EQ(settings->get_setting(read), c.result) << int(c.state);
        EXPECT_EQ(std::get<feature_value_e>(read.value), c.value) << int(c.state);
    }
    EXPECT_TRUE(logged(*log, "YkushSettings::_get_setting: [YK12345] Unexpected response[1] == 0x25"));
}

TEST_F(YkushFixture, AFailedReceiveCountsAsAnIoErrorAndAnEmptyOneIsUnexpectedSize) {
    sim.answer_empty(1);
    ykush::report_t request{};
    request[1] = 0x21;
    ykush::report_t response{};
    EXPECT_EQ(hub->execute_request(request, response, 1), result_e::IoUnexpectedSize);
    sim.answer_empty(4);
    auto read = port(device_feature_e::YkushPort3);
    EXPECT_EQ(settings->get_setting(read), result_e::IoError);
    EXPECT_TRUE(logged(*log, "YkushSettings::_get_setting: [YK12345] Unable to execute request: error: IoError"));
}

TEST_F(YkushFixture, TheReportIdIsRemovedFromAReply) {
    ykush::report_t request{};
    request[1] = 0x61;
    request[2] = 0x02;
    ykush::report_t response{};
    response.fill(0xEE);
    ASSERT_EQ(hub->execute_request(request, response, 1), result_e::Success);
    EXPECT_EQ(response[0], 0x01);
    EXPECT_EQ(response[1], 0x61);
    EXPECT_EQ(response[2], 1);
    EXPECT_EQ(response[4], 5);
    EXPECT_EQ(response[64], 0);
}

TEST_F(YkushFixture, ModelsOfferTheirPorts) {
    std::vector<device_feature_e> list;
    ASSERT_EQ(settings->get_list_of_features(list), result_e::Success);
    EXPECT_EQ(list, (std::vector<device_feature_e>{device_feature_e::YkushPort1, device_feature_e::YkushPort2,
                                                   device_feature_e::YkushPort3, device_feature_e::YkushPortAll}));
    std::vector<feature_value_e> values;
    ASSERT_EQ(settings->get_list_of_values(device_feature_e::YkushPort3, values), result_e::Success);
    EXPECT_EQ(values, (std::vector<feature_value_e>{feature_value_e::YkushPortOn, feature_value_e::YkushPortOff}));

    auto small = std::make_shared<SimulatedYkush>(sim, 0xF0CD);
    auto small_settings = small->create_settings_interface();
    list.clear();
    small_settings->get_list_of_features(list);
    EXPECT_EQ(list, (std::vector<device_feature_e>{device_feature_e::YkushPort1, device_feature_e::YkushPortAll}));
    auto read = port(device_feature_e::YkushPort2);
    EXPECT_EQ(small_settings->get_setting(read), result_e::FeatureUnsupported);

    auto other = std::make_shared<SimulatedYkush>(sim, 0xF2F7);
    list.clear();
    other->create_settings_interface()->get_list_of_features(list);
    EXPECT_TRUE(list.empty());
}

TEST_F(YkushFixture, DetailsHoldTheSerialAndTheBoardVersion) {
    hub->query_details();
    EXPECT_EQ(hub->details().firmware_version().to_string(), "1.0.5");
    EXPECT_EQ(hub->details().effective_serial(), "YK12345");

    sim.answer_with(0x01, 0x62, 4);
    EXPECT_FALSE(hub->query_firmware_version().is_valid());
    EXPECT_TRUE(logged(*log, "unable to retrieve YKush device firmware version, error:"));
}

// Every port a hub's row lists is switched and read through the board's commands.
TEST(Ykush, EveryListedPortAnswersThroughTheBoard) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(ykush_product_features());
    test::expect_listed_features_answer(rows, {}, [](const test::listed_row_t& row, device_feature_e feature,
                                                     feature_operation_e operation) {
        YkushSimulator sim;
        auto hub = std::make_shared<SimulatedYkush>(sim, row.product_id);
        auto settings = hub->create_settings_interface();
        return test::read_or_write(*settings, feature, operation);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
