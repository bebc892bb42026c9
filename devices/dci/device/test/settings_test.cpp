/*
 * The fixture joins a settings object to a fake feature store and a device that reports its return
 * from inside the reboot call, so reboot paths run without hardware. Tests set the fakes' results
 * and reboot modes first, make a call, then compare the result code with the counters of writes
 * and reboots. A second group checks the text made from setting values and battery states, and
 * what the default listener logs for a change.
 */
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "dci/common/default_listeners.h"
#include "dci/device/cdevice.h"
#include "dci/device/device_settings.h"
#include "dci/device/reboot_scope.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

class CountingEnumerator : public EnumerationDeviceInterface {
public:
    void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice>) override {
        // Guards the list when events are sent from more than one thread.
        std::lock_guard lock(mutex);
        events.push_back(event);
    }
    result_e apply_device_filter(const hardware_id_t&) override { return result_e::Success; }
    void remove_nested_device(std::shared_ptr<CDevice>) override {}
    void add_nested_device(std::shared_ptr<CDevice>) override {}
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice>) override {}
    void for_each_interface(CDevice*, const std::function<void(os_interface_t&)>&) override {}
    std::mutex mutex;
    std::vector<enumerator_event_t> events;
};

// A device whose reboot request comes back at once, as a device that returns quickly would.
class RebootingDevice : public CDevice {
public:
    RebootingDevice(std::weak_ptr<EnumerationDeviceInterface> e)
        : CDevice(std::move(e), internal_device_details_t(hardware_id_t{0x1395, 0x002D, 0, {}, "", "Headset", ""}),
                  device_family_e::Qtil, 1, device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return true; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
    result_e reboot_device() override {
        ++reboots;
        // The return is signalled before this call ends, so a wait that begins afterwards has
        // nothing left to wait for. A failing result signals no return.
        if (reboot_result == result_e::Success) {
            device_returned(get_hardware_id());
        }
        return reboot_result;
    }
    // Counts requests, including those that fail.
    int reboots = 0;
    result_e reboot_result = result_e::Success;
};

class FakeFeatures : public DeviceFeatures {
public:
    result_e is_feature_supported(device_feature_e f) override {
        return supported.count(f) ? result_e::Success : result_e::FeatureUnsupported;
    }
    result_e get_feature_properties(device_feature_e f, feature_description_t& d) override {
        // The failure is answered before the description is touched, so it takes priority over any
        // reboot mode set.
        if (properties_failure) {
            return *properties_failure;
        }
        // Features without an entry get reboot_mode_none; the count check keeps operator[] from
        // adding an entry for them.
        d.properties.reboot_mode = reboot_modes.count(f) ? reboot_modes[f] : reboot_mode_none;
        return result_e::Success;
    }
    result_e get_list_of_features(std::vector<device_feature_e>&) override { return result_e::Success; }
    result_e get_list_of_values(device_feature_e, std::vector<feature_value_e>&) override { return result_e::Success; }
    result_e lock_feature(device_feature_e) override { return result_e::Success; }
    result_e unlock_feature(device_feature_e) override { return result_e::Success; }
    result_e is_feature_locked(device_feature_e, bool& locked) override {
        locked = true;
        return result_e::Success;
    }
    result_e set_setting(const device_setting_t&) override {
        // Counted before the result is chosen, so this is the number of attempts, failed ones
        // included.
        ++writes;
        return write_result;
    }
    result_e get_setting(device_setting_t&) override { return result_e::Success; }

    std::set<device_feature_e> supported;
    std::map<device_feature_e, std::int32_t> reboot_modes;
    // Empty means that property reads succeed.
    std::optional<result_e> properties_failure;
    result_e write_result = result_e::Success;
    int writes = 0;
};

// Two distinct ids to key the fake's set and map.
const auto feature_a = static_cast<device_feature_e>(1);
const auto feature_b = static_cast<device_feature_e>(2);

struct SettingsFixture : ::testing::Test {
    // The enumerator and features are already built when this body runs. Members are destroyed in
    // reverse order, so the settings object goes before the features it holds a raw pointer to.
    SettingsFixture() {
        features.supported = {feature_a, feature_b};
        device = std::make_shared<RebootingDevice>(enumerator);
        settings = std::make_unique<CDeviceSettings>(device, &features);
    }
    std::shared_ptr<CountingEnumerator> enumerator = std::make_shared<CountingEnumerator>();
    FakeFeatures features;
    std::shared_ptr<RebootingDevice> device;
    std::unique_ptr<CDeviceSettings> settings;
};

TEST_F(SettingsFixture, ASettingsObjectWithoutADeviceAnswersInaccessible) {
    // Must exist before the orphan is built, because the one critical line counted below comes
    // from its construction.
    ScopedRecordingLogger log;
    CDeviceSettings orphan(nullptr, &features);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
    device_setting_t s;
    EXPECT_EQ(orphan.set_setting(s), result_e::DeviceIsInaccessible);
    EXPECT_EQ(orphan.get_setting(s), result_e::DeviceIsInaccessible);
    EXPECT_EQ(orphan.is_feature_supported(feature_a), result_e::DeviceIsInaccessible);
    EXPECT_EQ(orphan.set_configuration({s}), result_e::DeviceIsInaccessible);
    // No write reached the features, so the calls were refused before getting that far.
    EXPECT_EQ(features.writes, 0);
}

TEST_F(SettingsFixture, WritesTranslateCommandResultsAndPropertyFailuresPassUnchanged) {
    device_setting_t s{feature_a, {}};
    features.write_result = result_e::CommandNotSupported;
    EXPECT_EQ(settings->set_setting(s), result_e::FeatureUnsupported);
    // The write result is still CommandNotSupported here, so getting CommandUnknown shows that the
    // property failure decides, and that it is not translated as a write result would be.
    features.properties_failure = result_e::CommandUnknown;
    EXPECT_EQ(settings->set_setting(s), result_e::CommandUnknown);
}

TEST_F(SettingsFixture, AnExplicitRebootSettingRebootsAndWaitsForTheReturn) {
    // With this mode a successful write leads to one reboot_device call, and the request mark is
    // gone once the device has returned.
    features.reboot_modes[feature_a] = reboot_mode_reboots;
    EXPECT_EQ(settings->set_setting({feature_a, {}}), result_e::Success);
    EXPECT_EQ(device->reboots, 1);
    EXPECT_FALSE(device->is_reboot_requested());

    // A failed write must not reboot: the counter stays at 1 from the first half, the write's own
    // error comes back, and no request is left behind.
    features.write_result = result_e::CommandFailedDeviceBusy;
    EXPECT_EQ(settings->set_setting({feature_a, {}}), result_e::CommandFailedDeviceBusy);
    EXPECT_EQ(device->reboots, 1);
    EXPECT_FALSE(device->is_reboot_requested());
}

TEST_F(SettingsFixture, AnImplicitRebootMarksTheDeviceBusyAndEndsTheList) {
    features.reboot_modes[feature_a] = reboot_mode_reset;
    // The reset feature comes first, so the list stops after one write and feature_b is not
    // written; DeviceBusy tells the caller that the list was not finished.
    EXPECT_EQ(settings->set_configuration({{feature_a, {}}, {feature_b, {}}}), result_e::DeviceBusy);
    EXPECT_EQ(device->get_device_state(), device_state_e::Busy);
    EXPECT_EQ(enumerator->events.size(), 1u);
    EXPECT_EQ(features.writes, 1);
}

TEST_F(SettingsFixture, AnImplicitRebootLastReportsTheDeviceAsRemoved) {
    // Here the reset feature is last: both writes happen, and the result is DeviceRemoved instead
    // of DeviceBusy because nothing was left to write.
    features.reboot_modes[feature_b] = reboot_mode_reset;
    EXPECT_EQ(settings->set_configuration({{feature_a, {}}, {feature_b, {}}}), result_e::DeviceRemoved);
    EXPECT_EQ(features.writes, 2);
}

TEST_F(SettingsFixture, EmptyListsTouchNothing) {
    EXPECT_EQ(settings->set_configuration({}), result_e::Success);
    std::list<DeviceConfiguration::feature_lock_t> locks;
    EXPECT_EQ(settings->get_feature_locks(locks), result_e::Success);
    EXPECT_EQ(features.writes, 0);
}

TEST_F(SettingsFixture, AFailedRebootRequestCancelsThePreparation) {
    device->reboot_result = result_e::DeviceBusy;
    {
        // Construction alone marks the reboot as requested; the callback runs in check. Its
        // DeviceBusy replaces the Success passed in, and the mark is withdrawn at once, before the
        // scope ends.
        RebootScope scope(device, [this] { return device->reboot_device(); }, std::chrono::milliseconds(10000));
        EXPECT_TRUE(device->is_reboot_requested());
        EXPECT_EQ(scope.check(result_e::Success), result_e::DeviceBusy);
        EXPECT_FALSE(device->is_reboot_requested());
    }
    {
        // A scope left without a check must not leave the device marked either.
        RebootScope scope(device, {}, std::chrono::milliseconds(10000));
    }
    EXPECT_FALSE(device->is_reboot_requested());
    // Without a device the scope has nothing to reboot, so check hands back the result it was
    // given.
    RebootScope disabled(nullptr, {}, std::chrono::milliseconds(0));
    EXPECT_EQ(disabled.check(result_e::FeatureUnsupported), result_e::FeatureUnsupported);
}

TEST_F(SettingsFixture, ADeviceThatDoesNotReturnReachesTheCaller) {
    // The callback reports success but nothing signals a return, so the wait runs out and check
    // throws. One millisecond keeps the test short.
    RebootScope scope(device, [] { return result_e::Success; }, std::chrono::milliseconds(1));
    try {
        scope.check(result_e::Success);
        // Reached only if check did not throw, which would otherwise let the test pass unnoticed.
        FAIL();
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::DeviceDidNotReturn);
    }
}

TEST(SettingValues, FormatAsLogLinesShowThem) {
    struct value_case_t {
        setting_value_t value;
        std::string text;
    };
    // The last two numbers give the percentage: 37 of 100 prints as "37%" alone, while 7 of 15 is
    // 46.7, rounded to 47, with the steps added in brackets.
    volume_level_t full{channel_number_e::master, 0, 0, 0, 37, 100};
    volume_level_t fifteen{channel_number_e::master, 0, 0, 0, 7, 15};
    volume_level_t muted{channel_number_e::master, 0, 1, 1, 7, 15};
    pairing_list_t pairs;
    pairs.devices.push_back({"Phone", {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc}, true});
    battery_status_t left;
    left.state = battery_status_t::state_e::Discharging;
    left.detail = battery_status_t::discharging_info_e::LowPower;
    left.device_type = battery_status_t::device_type_e::LeftEarbud;
    left.percent = 15;
    left.accuracy = 5;
    // Accuracy is left at its default, which prints as "+/-0".
    battery_status_t case_battery;
    case_battery.state = battery_status_t::state_e::Charging;
    case_battery.device_type = battery_status_t::device_type_e::ChargingCase;
    case_battery.percent = 80;
    // The first row builds its expected start with fmt, so what it pins down is the hexadecimal
    // part: 849 is 0x0351. List entries are joined without a separator, the pairing text ends in a
    // space, and an empty battery list gives empty text.
    const value_case_t cases[] = {
        {static_cast<feature_value_e>(849), fmt::format("{} (0x0351)", static_cast<feature_value_e>(849))},
        {rgb_setting_t{{0x01, 0xab, 0xff}}, "0x010xab0xff"},
        {full, "37%"},
        {fifteen, "47% (7/15)"},
        {muted, "47% (7/15) (muted)"},
        {video_value_t{5, true}, "5 (auto)"},
        {adjustable_slider_value_t{-3}, "-3"},
        {constrained_string_t{"Desk", 10}, "Desk"},
        {pairs, "[Phone 12:34:56:78:9a:bc locked] "},
        {bdaddr_t{1, 2, 3, 4, 5, 6}, "01:02:03:04:05:06"},
        {std::vector<battery_status_t>{left, case_battery},
         "LeftEarbud [15%(+/-5) Low Battery]ChargingCase [80%(+/-0) Charging]"},
        {std::vector<battery_status_t>{}, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_setting_value({feature_a, c.value}), c.text);
    }
    // Installed after the table has run, so the single error counted below belongs to the value
    // type that has no text form.
    ScopedRecordingLogger log;
    EXPECT_EQ(format_setting_value({feature_a, fft_value_t{}}), "");
    EXPECT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    struct state_case_t {
        battery_status_t::state_e state;
        decltype(battery_status_t::detail) detail;
        std::string text;
    };
    using st = battery_status_t::state_e;
    using di = battery_status_t::discharging_info_e;
    // The detail adds words only when it holds discharging information: an unknown value such as 7
    // gives "(Unknown)", while a charging error in a discharging state is ignored. A state outside
    // the enum, such as 9, still gives a text.
    const state_case_t states[] = {
        {st::Discharging, di::Normal, "Discharging (Normal)"},
        {st::Discharging, static_cast<di>(7), "Discharging (Unknown)"},
        {st::Discharging, battery_status_t::charging_error_e::NoBattery, "Discharging"},
        {st::FullyCharged, {}, "Fully Charged"},
        {st::ErrorCharging, {}, "Error Charging"},
        {static_cast<st>(9), {}, "Invalid State"},
    };
    for (const auto& c : states) {
        battery_status_t battery;
        battery.state = c.state;
        battery.detail = c.detail;
        EXPECT_EQ(battery_state_text(battery), c.text);
    }
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

TEST(SettingValues, TheDefaultListenerLogsEachNewValue) {
    ScopedRecordingLogger log;
    DefaultDeviceListener listener;
    listener.device_settings_changed(nullptr, {{feature_a, adjustable_slider_value_t{4}}});
    const auto lines = log->lines();
    // An ASSERT, because the next checks index lines[1] and must not run on a shorter list.
    ASSERT_EQ(lines.size(), 2u);
    // Only fragments are compared, so the rest of the line's wording can change without breaking
    // the test.
    EXPECT_NE(lines[1].text.find("new config"), std::string::npos);
    EXPECT_NE(lines[1].text.find("-> 4"), std::string::npos);
}

}  // namespace
}  // namespace ulvor::dci::test
