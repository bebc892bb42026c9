#include "dci/qtil/qtil_pelnar_parser.h"

#include <functional>

#include <gtest/gtest.h>

#include "dci/qtil/qtil_battery_status.h"
#include "qtil_test_datagrams.h"
#include "recording_logger.h"

namespace ulvor::dci {
namespace {

using bytes_t = std::vector<std::uint8_t>;
using test::ScriptedEndpoint;
using test::words_bytes;

class PelnarParserTest : public ::testing::Test {
protected:
    std::shared_ptr<ScriptedEndpoint::state_t> endpoint = std::make_shared<ScriptedEndpoint::state_t>();
    QtilPelnarParser parser{std::make_unique<QtilPelnarparserGenerated>(std::make_unique<ScriptedEndpoint>(endpoint))};
    test::ScopedRecordingLogger log;

    // The device answers with the echo of the command words, then these words.
    void reply(std::initializer_list<std::uint16_t> words) { endpoint->answers.emplace_back(result_e::Success, words_bytes(words)); }
    // The same, zero-padded to the full answer of `bytes`.
    void reply_padded(std::initializer_list<std::uint16_t> words, std::size_t bytes) {
        auto payload = words_bytes(words);
        payload.resize(bytes, 0);
        endpoint->answers.emplace_back(result_e::Success, payload);
    }
    void fail(result_e r) { endpoint->answers.emplace_back(r, bytes_t{}); }
    std::vector<std::uint16_t> sent_words(std::size_t i = 0) const {
        const auto& b = endpoint->requests.at(i);
        std::vector<std::uint16_t> w;
        for (std::size_t k = 0; k + 1 < b.size(); k += 2) {
            w.push_back(static_cast<std::uint16_t>(b[k] | (b[k + 1] << 8)));
        }
        return w;
    }
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(PelnarParserTest, BooleanAndStatusAnswers) {
    bool needed = true;
    std::uint16_t handle = 0;
    reply({25, 8, 2, 7});
    ASSERT_EQ(parser.get_available_partition_handle({}, {}, 1, 2, 3, needed, handle), result_e::Success);
    EXPECT_FALSE(needed);
    EXPECT_EQ(handle, 7);
    reply({25, 8, 1, 7});
    parser.get_available_partition_handle({}, {}, 1, 2, 3, needed, handle);
    EXPECT_TRUE(needed);

    reply({5, 1, 3});
    EXPECT_EQ(parser.configure_call_merge(1), result_e::InvalidParameter);
    fail(result_e::CommandNotSupported);
    EXPECT_EQ(parser.configure_call_merge(1), result_e::CommandNotSupported);
}

struct general_case_t {
    std::function<result_e(QtilPelnarParser&, bool&)> read;
    std::vector<std::uint16_t> settings;  // count, then words
    result_e result;
    bool on;
};

TEST_F(PelnarParserTest, GeneralSettingBits) {
    const auto bit13 = [](QtilPelnarParser& p, bool& on) { return p.get_general_setting_word3_bit13(on); };
    const auto merge = [](QtilPelnarParser& p, bool& on) { return p.get_call_merge_state(on); };
    const general_case_t cases[] = {
        {bit13, {2, 0, 0}, result_e::Success, false},
        {bit13, {3, 0, 0, 0}, result_e::CommandUnexpectedPacket, false},
        {bit13, {4, 0, 0, 0, 0x2000}, result_e::Success, true},
        {merge, {3, 0, 0, 0x1000}, result_e::Success, true},
        {merge, {2, 0, 0}, result_e::CommandUnexpectedPacket, false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> payload = words_bytes({17, 5});
        for (const auto w : c.settings) {
            payload.push_back(static_cast<std::uint8_t>(w & 0xFF));
            payload.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        endpoint->answers.emplace_back(result_e::Success, payload);
        bool on = false;
        EXPECT_EQ(c.read(parser, on), c.result);
        EXPECT_EQ(on, c.on);
    }
}

TEST_F(PelnarParserTest, ValueChecksLeaveTheOutputAlone) {
    std::uint32_t mode = 9;
    reply({19, 10, 0});
    EXPECT_EQ(parser.get_dongle_boot_audio_mode(mode), result_e::FeatureUnsupported);
    EXPECT_EQ(mode, 9u);
    reply({10, 21, 1, 2});
    EXPECT_EQ(parser.get_volume_limiter(mode), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(mode, 9u);
    std::uint8_t state = 9;
    reply({23, 0x22, 2});
    EXPECT_EQ(parser.get_adaptive_anc_status(state), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(state, 9);
    EXPECT_TRUE(logged("QtilPelnarParser::get_adaptive_anc_status: received unexpected adaptive anc status 2"));
    log->clear();
    fail(result_e::IoTimedOut);
    EXPECT_EQ(parser.get_tone_state_during_call(state), result_e::IoTimedOut);
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 0u);
}

TEST_F(PelnarParserTest, StatusEchoesAndWordAnswers) {
    reply({6, 26, 0});
    EXPECT_EQ(parser.device_event_control(1), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged("QtilPelnarParser::device_event_control: failed to enable/disable event control, got '0'"));
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 0u);
    reply({6, 26, 1});
    EXPECT_EQ(parser.device_event_control(0x101), result_e::Success);
    reply({10, 17, 3});
    EXPECT_EQ(parser.set_noise_reduction(1), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    EXPECT_TRUE(logged("QtilPelnarParser::set_noise_reduction: failed to set noise reduction '3'"));
    reply({8, 239, 1, 1});
    EXPECT_EQ(parser.set_proximity_mode(1), result_e::Success);

    std::array<std::uint8_t, 8> serial{};
    reply({1, 5, 0x3231, 0x3433, 0x3635, 0x3837});
    ASSERT_EQ(parser.get_serial(serial), result_e::Success);
    EXPECT_EQ(serial, (std::array<std::uint8_t, 8>{'1', '2', '3', '4', '5', '6', '7', '8'}));
    std::uint32_t mode = 9;
    fail(result_e::IoTimedOut);
    EXPECT_EQ(parser.get_dfu_type(mode), result_e::IoTimedOut);
    EXPECT_EQ(mode, 9u);
    reply({1, 13, 4});
    EXPECT_EQ(parser.get_dfu_type(mode), result_e::Success);
    EXPECT_EQ(mode, 4u);
}

TEST_F(PelnarParserTest, SidetoneGain) {
    std::uint8_t gain = 1;
    reply({10, 12, 0x8000});
    EXPECT_EQ(parser.get_sidetone_gain(gain), result_e::FeatureUnavailable);
    reply({10, 12, 0x0100});
    EXPECT_EQ(parser.get_sidetone_gain(gain), result_e::CommandUnexpectedPacket);
    reply({10, 12, 0x00FF});
    EXPECT_EQ(parser.get_sidetone_gain(gain), result_e::Success);
    EXPECT_EQ(gain, 255);
}

TEST_F(PelnarParserTest, SettersMapAndCheck) {
    std::uint32_t preset = 0;
    fail(result_e::CommandNotSupported);
    EXPECT_EQ(parser.get_sound_preset(preset), result_e::CommandUnexpectedPacket);
    reply({20, 6});
    parser.set_busylight_state(7);
    EXPECT_EQ(sent_words(1), (std::vector<std::uint16_t>{20, 6, 0}));
    reply({8, 239, 1, 0});
    EXPECT_EQ(parser.set_proximity_mode(1), result_e::CommandUnexpectedPacket);
    EXPECT_TRUE(logged("failed to set proximity mode '1' response 0"));
    fail(result_e::CommandNotSupported);
    EXPECT_EQ(parser.set_battery_events(1), result_e::CommandNotSupported);
    reply({7, 2, 1});
    EXPECT_EQ(parser.set_vp_language(3), result_e::VoicePromptRequiresFirmwareUpdate);
    reply({6, 0x17, 1});
    EXPECT_EQ(parser.cancel_pairing_mode(), result_e::Success);
    reply({6, 0x17, 2});
    EXPECT_EQ(parser.cancel_pairing_mode(), result_e::CommandUnexpectedPacket);
}

TEST_F(PelnarParserTest, UpgradeOperations) {
    using c = IQtilPelnarParser::upgrade_capabilities_command_e;
    std::set<c> commands;
    std::uint16_t max = 0;
    reply({25, 11, 0x00, 100});
    parser.get_upgrade_capabilities(commands, max);
    EXPECT_EQ(commands, (std::set<c>{c::ProcessData}));
    reply({25, 11, 0x0F, 100});
    parser.get_upgrade_capabilities(commands, max);
    EXPECT_EQ(commands, (std::set<c>{c::ProcessData, c::ProcessData232, c::ProcessData488, c::ProcessData620}));

    std::uint16_t status = 0;
    std::uint32_t offset = 0;
    reply({25, 2, 0, 0, 0});
    parser.upgrade_connect({}, 1, 1000, 200, {1, 2, 3, 4, 5, 6, 7, 8}, 1, 2, 3, status, offset);
    const auto words = sent_words(2);
    ASSERT_EQ(words.size(), 18u);
    EXPECT_EQ(std::vector<std::uint16_t>(words.begin() + 7, words.begin() + 15),
              (std::vector<std::uint16_t>{0x0201, 0x0403, 0x0605, 0x0807, 0, 0, 0, 0}));

    const std::uint8_t data[] = {0x12, 0x34, 0x56, 0x78};
    Upgrade_ProcessData_Status_e s{};
    reply({25, 17, 2, 0, 0});
    EXPECT_EQ(parser.process_data232(0, data, 4, s, offset), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(sent_words(3)[4], 0x1234);
    EXPECT_EQ(sent_words(3)[5], 0x5678);

    fail(result_e::CommandNotSupported);
    EXPECT_EQ(parser.upgrade_release(7), result_e::Success);
    fail(result_e::CommandNotSupported);
    EXPECT_EQ(parser.upgrade_claim(7), result_e::CommandNotSupported);

    fail(result_e::DeviceRemoved);
    EXPECT_EQ(parser.enter_dfu(), result_e::Success);
    reply({1, 6, 3});
    EXPECT_EQ(parser.enter_dfu(), result_e::CommandNotSupported);

    std::optional<std::uint16_t> suggested;
    reply({25, 18, 2, 2});
    EXPECT_EQ(parser.is_firmware_compatible(1, 2, 3, 9, status, suggested), result_e::CommandUnexpectedPacket);
    EXPECT_EQ(sent_words(endpoint->requests.size() - 1)[5], 0);  // a method outside 1-4 is sent as 0
    reply({25, 18, 2, 4});
    EXPECT_EQ(parser.is_firmware_compatible(1, 2, 3, 4, status, suggested), result_e::Success);
    EXPECT_EQ(suggested, std::optional<std::uint16_t>(4));
}

TEST_F(PelnarParserTest, CallerCountsAreChecked) {
    std::vector<std::uint16_t> words(41, 1);
    EXPECT_EQ(parser.set_pskey(26, 41, words), result_e::InvalidParameter);
    EXPECT_EQ(parser.set_pskey(26, 3, std::span<const std::uint16_t>(words).first(2)), result_e::InvalidParameter);
    EXPECT_TRUE(endpoint->requests.empty());

    std::vector<std::uint8_t> block(85, 1);
    Upgrade_ProcessData_Status_e s{};
    std::uint32_t offset = 0;
    EXPECT_EQ(parser.process_data(0, block.data(), 85, s, offset), result_e::InvalidParameter);
    EXPECT_EQ(parser.process_data232(0, block.data(), 233, s, offset), result_e::InvalidParameter);
    EXPECT_TRUE(endpoint->requests.empty());
    // An odd count packs its last byte as the high byte of its word.
    reply({25, 3, 0, 0, 0});
    parser.process_data(0, block.data(), 3, s, offset);
    EXPECT_EQ(sent_words(0)[4], 0x0101);
    EXPECT_EQ(sent_words(0)[5], 0x0100);

    const std::vector<std::uint16_t> serial(16, '7');
    reply({1, 10});
    EXPECT_EQ(parser.serial_set(serial), result_e::Success);
    const auto sent = sent_words(1);
    ASSERT_EQ(sent.size(), 19u);
    EXPECT_EQ(sent[17], '7');
    EXPECT_EQ(sent[18], 0);
}

TEST_F(PelnarParserTest, DeviceCountsNeverWritePastTheLists) {
    std::vector<std::uint16_t> list{99};
    std::vector<std::uint8_t> payload = words_bytes({35, 1, 43});
    payload.resize(4 + 2 + 84, 0x11);
    endpoint->answers.emplace_back(result_e::Success, payload);
    EXPECT_EQ(parser.get_sub_component_list(1, 2, list), result_e::CommandInvalidPacket);
    EXPECT_EQ(list, (std::vector<std::uint16_t>{99}));

    payload = words_bytes({35, 2, 22});
    payload.resize(4 + 2 + 42 + 2 + 42, 0);
    endpoint->answers.emplace_back(result_e::Success, payload);
    std::vector<std::uint16_t> active, inactive;
    EXPECT_EQ(parser.get_all_sub_components_list(active, inactive), result_e::CommandInvalidPacket);
    EXPECT_TRUE(active.empty());

    payload = words_bytes({35, 1, 2, 0x0101, 0x0102});
    payload.resize(4 + 2 + 84, 0);
    endpoint->answers.emplace_back(result_e::Success, payload);
    ASSERT_EQ(parser.get_sub_component_list(1, 2, list), result_e::Success);
    EXPECT_EQ(list, (std::vector<std::uint16_t>{99, 0x0101, 0x0102}));
}

TEST_F(PelnarParserTest, NamesAndAddresses) {
    bdaddr_t address{};
    const std::uint16_t words[] = {0x0012, 0x3456, 0x0078, 0x9ABC};
    uint16_to_bdaddr(words, 4, 0, address);
    EXPECT_EQ(address, (bdaddr_t{0x9A, 0xBC, 0x78, 0x12, 0x34, 0x56}));
    std::uint32_t lap = 0;
    std::uint8_t uap = 0;
    std::uint16_t nap = 0;
    bdaddr_to_lap_uap_nap(address, lap, uap, nap);
    EXPECT_EQ(lap, 0x123456u);
    EXPECT_EQ(uap, 0x78);
    EXPECT_EQ(nap, 0x9ABC);
    EXPECT_EQ(lap_uap_nap_to_bdaddr(lap, uap, nap), address);

    reply({6, 38});
    EXPECT_EQ(parser.set_bt_local_name(std::string(25, 'n')), result_e::Success);
    EXPECT_EQ(parser.set_bt_local_name(std::string(26, 'n')), result_e::InvalidParameter);
    EXPECT_EQ(parser.set_bt_local_name(""), result_e::InvalidParameter);
    EXPECT_EQ(endpoint->requests.size(), 1u);
}

TEST_F(PelnarParserTest, ComponentInfoByItsLength) {
    component_info_t info;
    reply_padded({35, 3, 10, 1, 2, 3, 0, 1, 0x4001, 2, 5, 9, 'S', 'N'}, 56);
    ASSERT_EQ(parser.get_component_info(0, info), result_e::Success);
    EXPECT_EQ(info.pid, 0x4001);
    EXPECT_FALSE(info.version.is_valid());
    component_info_t more;
    reply_padded({35, 3, 11, 1, 2, 3, 0, 1, 0x4001, 2, 5, 9, 'S', 'N'}, 56);
    ASSERT_EQ(parser.get_component_info(0, more), result_e::Success);
    EXPECT_EQ(more.version.to_string(), "2.5.9");
    EXPECT_TRUE(more.serial_number.empty());
    reply_padded({35, 3, 4}, 56);
    EXPECT_EQ(parser.get_component_info(0, info), result_e::CommandUnexpectedPacket);
}

TEST(PelnarParserVoicePrompts, Numbering) {
    component_type_e type{};
    EXPECT_TRUE(vp_component_subcomponent_to_component_type(0x0100, 0x0103, type));
    EXPECT_EQ(static_cast<int>(type), 303);
    test::ScopedRecordingLogger log;
    EXPECT_FALSE(vp_component_subcomponent_to_component_type(0x0101, 0x0100, type));
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    std::size_t index = 0;
    EXPECT_TRUE(component_type_to_vp_index(static_cast<component_type_e>(307), index));
    EXPECT_EQ(index, 7u);
    std::uint16_t component = 0, sub = 0;
    EXPECT_FALSE(vp_index_to_component_subcomponent(8, component, sub));
    EXPECT_EQ(component, 0x0100);
}

TEST_F(PelnarParserTest, OldBatteryReaderWithoutChargingStatus) {
    fail(result_e::CommandNotSupported);
    reply({18, 3, 64});
    QtilOldBatteryStatus reader(&parser);
    std::vector<battery_status_t> statuses;
    ASSERT_EQ(reader.get_battery_statuses(statuses), result_e::Success);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].state, battery_status_t::state_e::Unknown);
    EXPECT_EQ(statuses[0].percent, 64);
    EXPECT_EQ(statuses[0].accuracy, 5);
    const auto full = QtilOldBatteryStatus::create_battery_status(100, 4);
    EXPECT_EQ(full[0].state, battery_status_t::state_e::FullyCharged);
    EXPECT_TRUE(std::holds_alternative<battery_status_t::charging_info_t>(full[0].detail));
}

TEST_F(PelnarParserTest, NewBatteryReaderSkipsEmptyUnits) {
    reply({18, 5, 1, 1, 0x0001, 80, 5, 2, 0x0103, 60, 5, 0, 0, 0, 0, 4, 0x1003, 30, 2});
    QtilNewBatteryStatus reader(&parser);
    std::vector<battery_status_t> statuses;
    ASSERT_EQ(reader.get_battery_statuses(statuses), result_e::Success);
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_EQ(statuses[0].device_type, battery_status_t::device_type_e::DefaultDevice);
    EXPECT_EQ(statuses[1].device_type, battery_status_t::device_type_e::LeftEarbud);
    EXPECT_EQ(statuses[2].device_type, battery_status_t::device_type_e::ChargingCase);
    EXPECT_EQ(statuses[2].percent, 30);
}

TEST(QtilBatteryState, StateWords) {
    using state_e = battery_status_t::state_e;
    const auto error = extract_state_substate(0x0540);
    EXPECT_EQ(error.state, state_e::ErrorCharging);
    EXPECT_EQ(std::get<battery_status_t::charging_error_e>(error.detail), battery_status_t::charging_error_e::BatteryTooCold);
    test::ScopedRecordingLogger log;
    EXPECT_EQ(extract_state_substate(0x0903).state, state_e::Unknown);
    EXPECT_EQ(extract_state_substate(0x0301).state, state_e::Unknown);
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 2u);
    const auto full = extract_state_substate(0x0002);
    EXPECT_EQ(full.state, state_e::FullyCharged);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(full.detail));
}

}  // namespace
}  // namespace ulvor::dci
