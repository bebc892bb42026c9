// The Trennic base station against the simulated base: the boot mode at start deciding the
// protocol's availability, the base mode and the device state (also in maintenance and in
// service mode), safe mode entered and left on a re-check, the activity status, events on
// and off, the reboot, and recovery ids.

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "../../../common/test/recording_logger.h"
#include "../../../rtx/test/os/rtx_simulated_device.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;

hardware_id_t hw_id(std::uint16_t vid, std::uint16_t pid) {
    hardware_id_t id;
    id.vendor_id = vid;
    id.product_id = pid;
    return id;
}

class SimulatedTrennicBase : public TrennicBaseStationDevice {
public:
    SimulatedTrennicBase(std::shared_ptr<EnumerationDeviceInterface> enumerator, TrennicBaseSimulator& sim)
        : TrennicBaseStationDevice(enumerator, internal_device_details_t(hw_id(0x047B, 0x0382)), true, 100ms,
                                   50ms),
          sim(sim) {}
    void force_state(device_state_e state) { set_state(state); }

protected:
    std::unique_ptr<RawDeviceIO> create_protocol_io() override { return sim.open_io(); }

private:
    TrennicBaseSimulator& sim;
};

struct TrennicBaseFixture : ::testing::Test {
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<SimulatedTrennicBase> started(std::uint8_t boot_mode) {
        sim.answer({0xEF, 0xEE, 0x04}, {boot_mode, 0x00});
        base->initialize_io();
        return base;
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<RecordingEnumerator> enumerator = std::make_shared<RecordingEnumerator>();
    std::shared_ptr<SimulatedTrennicBase> base = std::make_shared<SimulatedTrennicBase>(enumerator, sim);
};

TEST(TrennicBaseBootModes, BootModeSetsAvailabilityModeAndState) {
    struct row_t {
        std::uint8_t boot_mode;
        pelnarparser_availability_e availability;
        base_mode_e mode;
        device_state_e state;
    };
    const std::vector<row_t> rows = {
        {1, pelnarparser_availability_e::Available, base_mode_e::Normal, device_state_e::Normal},
        {2, pelnarparser_availability_e::Unavailable, base_mode_e::Normal, device_state_e::Recovery},
        {3, pelnarparser_availability_e::Unavailable, base_mode_e::Normal, device_state_e::Recovery},
        {4, pelnarparser_availability_e::Available, base_mode_e::SafeMode, device_state_e::Recovery},
        {5, pelnarparser_availability_e::Available, base_mode_e::Normal, device_state_e::Recovery},
        {9, pelnarparser_availability_e::Unknown, base_mode_e::Unknown, device_state_e::Unknown},
    };
    for (const auto& row : rows) {
        TrennicBaseSimulator sim;
        sim.answer({0xEF, 0xEE, 0x04}, {row.boot_mode, 0x00});
        auto base = std::make_shared<SimulatedTrennicBase>(std::make_shared<RecordingEnumerator>(), sim);
        base->initialize_io();
        EXPECT_EQ(base->get_availability(), row.availability) << int(row.boot_mode);
        EXPECT_EQ(base->get_base_mode(), row.mode) << int(row.boot_mode);
        EXPECT_EQ(base->get_device_state(), row.state) << int(row.boot_mode);
        // The protocol query and the mode query both go to the host side.
        ASSERT_EQ(sim.requests().size(), 2u);
        EXPECT_EQ(sim.requests()[0].address(), 0x01);
        EXPECT_EQ(sim.requests()[1].address(), 0x01);
        base->get_io_broker()->remove_io();
    }
}

TEST_F(TrennicBaseFixture, ServiceModeWhenTheProtocolQueryTimesOut) {
    sim.set_silent(true);
    base->initialize_io();
    EXPECT_EQ(sim.requests().size(), 5u);
    EXPECT_EQ(base->get_availability(), pelnarparser_availability_e::Unavailable);
    EXPECT_EQ(base->get_device_state(), device_state_e::Recovery);
    EXPECT_EQ(base->get_device_status(), device_status_e::Idle);
    EXPECT_THROW(base->get_pelnarparser_interface(), dci_exception);
    EXPECT_TRUE(logged("assuming device is in service mode"));
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, FailedModeQueryMakesTheBaseInaccessible) {
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x03});
    try {
        base->initialize_io();
        FAIL() << "no exception";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceIsInaccessible);
        EXPECT_STREQ(e.what(), "Failed to query base station state, marked device inaccessible");
    }
    EXPECT_EQ(base->get_availability(), pelnarparser_availability_e::Unknown);
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, MaintenanceKeepsItsStateAndInvalidateQueriesAgain) {
    base->force_state(device_state_e::Maintenance);
    started(4);
    EXPECT_EQ(base->get_device_state(), device_state_e::Maintenance);
    EXPECT_EQ(base->get_base_mode(), base_mode_e::SafeMode);
    base->initialize_io();  // known already: nothing is asked
    EXPECT_EQ(sim.requests().size(), 2u);
    base->invalidate_io_interfaces();
    EXPECT_EQ(base->get_availability(), pelnarparser_availability_e::Unknown);
    EXPECT_EQ(base->get_base_mode(), base_mode_e::Unknown);
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, SafeModeIsLeftOnARecheck) {
    started(4);
    EXPECT_EQ(base->get_device_state(), device_state_e::Recovery);
    base->detect_safe_mode();  // still 4: nothing changes
    EXPECT_TRUE(enumerator->sent().empty());
    sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    base->detect_safe_mode();
    EXPECT_EQ(base->get_base_mode(), base_mode_e::Normal);
    EXPECT_EQ(base->get_device_state(), device_state_e::Normal);
    ASSERT_EQ(enumerator->sent().size(), 1u);
    EXPECT_EQ(enumerator->sent()[0].event.kind, enumerator_event_t::event_e::DeviceStateChanged);
    EXPECT_TRUE(logged("TrennicBaseStationDevice::detect_safe_mode: device left safe mode, back to normal"));
    sim.answer({0xEF, 0xEE, 0x04}, {0x04, 0x00});
    base->detect_safe_mode();
    EXPECT_EQ(base->get_device_state(), device_state_e::Recovery);
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, ActivityMapsToStatus) {
    started(1);
    const std::vector<std::pair<sim_bytes_t, device_status_e>> rows = {
        {{0, 0}, device_status_e::Idle},         {{1, 0}, device_status_e::InACall},
        {{2, 0}, device_status_e::PlayingMusic}, {{3, 0}, device_status_e::Busy},
        {{4, 0}, device_status_e::Unknown},      {{1, 2}, device_status_e::Unknown},
    };
    for (const auto& [fields, status] : rows) {
        sim.answer({0xEF, 0xEA, 0x15}, fields);
        EXPECT_EQ(base->get_device_status(), status) << int(fields[0]) << "/" << int(fields[1]);
        EXPECT_EQ(sim.requests().back().address(), 0x01);
    }
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, EventsAndReboot) {
    started(1);
    sim.answer({0x01, 0x0A}, {0x01});
    EXPECT_EQ(base->enable_events(true), result_e::Success);
    EXPECT_EQ(sim.requests().back().payload(), (sim_bytes_t{0x01, 0x0A, 0x01}));
    EXPECT_EQ(base->enable_events(false), result_e::Success);
    EXPECT_TRUE(logged("TrennicBaseStationDevice::enable_events: device refused to disable events, status: 1"));

    sim.answer({0xEF, 0xEE, 0x01}, {0x01});
    EXPECT_EQ(base->reboot(), result_e::CommandFailed);
    sim.answer({0xEF, 0xEE, 0x01}, {0x00});
    EXPECT_EQ(base->reboot(), result_e::Success);
    EXPECT_EQ(sim.requests().back().address(), 0x05);
    base->get_io_broker()->remove_io();
}

TEST_F(TrennicBaseFixture, ConfigurationEventsBecomeOneSettingEach) {
    struct row_t {
        std::uint8_t id, value;
        device_feature_e feature;
        feature_value_e setting;
    };
    const std::vector<row_t> rows = {
        {0x20, 2, device_feature_e::DeskPhoneMode, feature_value_e::DHSGMode},
        {0x20, 1, device_feature_e::DeskPhoneMode, feature_value_e::Undefined},
        {0x21, 2, device_feature_e::RadioRange, feature_value_e::RadioRangeShortRange},
        {0x22, 1, device_feature_e::CallAnswering, feature_value_e::FastLink},
        {0x23, 3, device_feature_e::AudioQuality, feature_value_e::WidebandHighDensity},
        {0x24, 2, device_feature_e::AudioLimiter, feature_value_e::AudioLimiterAU},
        {0x25, 4, device_feature_e::RingtoneVolume, feature_value_e::RingtoneMedium},
        {0x26, 0, device_feature_e::Ringtone, feature_value_e::RingtoneRingtone1},
        {0x30, 0, device_feature_e::Undefined, feature_value_e::Undefined},
    };
    for (const auto& row : rows) {
        trennic_events::Device_ConnectionEvents_ConfigurationChanged_t event;
        event.bytes = {0, 0, row.id, row.value};
        base->handle_configuration_changed(event);
        const auto sent = enumerator->sent();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().event.kind, enumerator_event_t::event_e::SettingsChanged);
        EXPECT_EQ(sent.back().device, base);
        const auto& settings = std::get<std::list<device_setting_t>>(sent.back().event.payload);
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_EQ(settings.front().feature, row.feature) << int(row.id);
        EXPECT_EQ(std::get<feature_value_e>(settings.front().value), row.setting) << int(row.id) << "/" << int(row.value);
    }
    EXPECT_EQ(enumerator->sent().size(), rows.size());
    EXPECT_TRUE(logged("Desk phone mode configuration event sent unknown value 1"));
    EXPECT_TRUE(logged("Unexpect configuration parameter received from device 48!"));
}

TEST_F(TrennicBaseFixture, RecoveryIds) {
    EXPECT_TRUE(base->matches_recovery_id(hw_id(0x047B, 0x8382)));
    EXPECT_TRUE(base->matches_recovery_id(hw_id(0x047B, 0x0382)));
    EXPECT_FALSE(base->matches_recovery_id(hw_id(0x047C, 0x8382)));
    EXPECT_FALSE(base->matches_recovery_id(hw_id(0x047B, 0x8383)));
    EXPECT_TRUE(TrennicBaseStationDevice::is_recovery_product_id(0x8382));
    EXPECT_FALSE(TrennicBaseStationDevice::is_recovery_product_id(0x0382));
    EXPECT_EQ(base->get_component_type(), component_type_e::BaseStationFirmware);
}

}  // namespace
}  // namespace ulvor::dci::testing
