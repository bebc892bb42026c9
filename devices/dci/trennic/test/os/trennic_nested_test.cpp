// The units behind the simulated Trennic base: the master DECT headset, the dongle in the
// base's USB port (normal, in recovery, unknown, on a base too old to say) and the
// Bluetooth headset behind it; busy string reads; a headset replaced by another; the
// base's events and the enumeration loop that reads them; the dongle's usage mode and
// Bluetooth interface; the Bluetooth headset's update by USB only.

#include <gtest/gtest.h>

#include <deque>

#include "dci/common/errors.h"
#include "dci/io/device_io_broker.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_dongle_device.h"
#include "dci/trennic/trennic_dongle_settings.h"
#include "dci/trennic/trennic_headset_device.h"
#include "../../../common/test/recording_logger.h"
#include "../../../rtx/test/os/rtx_simulated_device.h"
#include "listed_features.h"
#include "trennic_base_simulator.h"

namespace ulvor::dci::testing {
namespace {

using namespace std::chrono_literals;
using kind_e = nested_device_change_t::kind_e;
using changed_e = trennic_nested_devices_changed_e;
using notification_e = DeviceListener::device_notification_e;

hardware_id_t hw_id(std::uint16_t vid, std::uint16_t pid) {
    hardware_id_t id;
    id.vendor_id = vid;
    id.product_id = pid;
    return id;
}

sim_bytes_t text(const std::string& s, std::size_t room) {
    sim_bytes_t b(s.begin(), s.end());
    b.resize(room, 0x00);
    return b;
}

sim_bytes_t u16(std::uint16_t v) { return {static_cast<std::uint8_t>(v & 0xFF), static_cast<std::uint8_t>(v >> 8)}; }

sim_bytes_t cat(std::initializer_list<sim_bytes_t> parts) {
    sim_bytes_t all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// Hands out a scripted run of actions; `on_call` runs before each answer.
class ScriptedNestedEnumerator : public NestedEnumeratorInterface {
public:
    void run_for_device(std::shared_ptr<CDevice>) override {}
    void pause() override {}
    void resume() override {}
    void restart() override {}
    void terminate_enumeration() override {}
    int get_next_action(std::chrono::milliseconds) override {
        std::function<void(int)> hook;
        int action = terminate_action;
        {
            std::lock_guard lock(mutex);
            if (!actions.empty()) {
                action = actions.front();
                actions.pop_front();
            }
            hook = on_call;
            ++calls;
        }
        if (hook) {
            hook(calls);
        }
        return action;
    }
    std::mutex mutex;
    std::deque<int> actions;
    std::function<void(int)> on_call;
    int calls = 0;
};

// Rejects the ids the test names; records the rest like the RTX tests' enumerator.
class FilteringEnumerator : public RecordingEnumerator {
public:
    result_e apply_device_filter(const hardware_id_t& id) override {
        return id.product_id == rejected ? result_e::DeviceUnsupported : result_e::Success;
    }
    std::uint16_t rejected = 0xFFFF;
};

class NestedBase : public TrennicBaseStationDevice {
public:
    NestedBase(std::shared_ptr<EnumerationDeviceInterface> enumerator, TrennicBaseSimulator& sim, bool skip_bt = true)
        : TrennicBaseStationDevice(enumerator, internal_device_details_t(hw_id(0x047B, 0x0054)), skip_bt, 100ms, 50ms),
          sim(sim) {}
    NestedEnumeratorInterface* get_nested_enumerator() override { return &script; }
    std::vector<std::chrono::milliseconds> pauses;
    ScriptedNestedEnumerator script;

protected:
    std::unique_ptr<RawDeviceIO> create_protocol_io() override { return sim.open_io(); }
    void pause_for(std::chrono::milliseconds delay) override { pauses.push_back(delay); }

private:
    TrennicBaseSimulator& sim;
};

// A dongle whose details pause is free.
struct TrennicNestedFixture : ::testing::Test {
    void SetUp() override {
        sim.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x1D, 0x00});  // protocol 2.3.29
        sim.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
        sim.answer({0x01, 0x0A}, {0x01});
        sim.answer({0xEF, 0xE9, 0x0F, 0x01}, {0x01});
        sim.answer_for(0x05, {0x01, 0x09}, u16(0x0000));
        sim.answer_for(0x01, {0x01, 0x09}, u16(0x0000));
        base->details().set_firmware_version(FirmwareVersion::make_rtx_fw(2, 3, 30));
        base->initialize_io();
    }
    void TearDown() override { base->get_io_broker()->remove_io(); }

    void headset_present(const std::string& product, dect_address_t address) {
        sim.answer_for(0x05, {0x01, 0x09}, u16(0x0001));
        sim.answer_for(0x15, {0x01, 0x03}, {0x02, 0x00, 0x01, 0x00, 0x05, 0x00});
        sim.answer_for(0x15, {0x09, 0x01}, text(product, 40));
        sim.answer_for(0x15, {0xEF, 0xE8, 0x03}, cat({sim_bytes_t(address.begin(), address.end()), {0x00}}));
    }
    void dongle_present(std::uint16_t vid, std::uint16_t pid, std::uint8_t dfu_type = 2) {
        sim.answer_for(0x01, {0x01, 0x09}, u16(0x0002));
        sim.answer({0xEF, 0xE6, 0xEF, 0x05}, cat({u16(vid), u16(pid), {0x00, 0x01}}));
        sim.on_command({0xEF, 0xE6, 0xEF, 0x07}, [](const trennic_request_t& r) {
            const std::uint8_t type = r.payload().at(4);
            const std::string value = type == 1 ? "Ulvor" : type == 2 ? "Link 380" : type == 3 ? "0123456789AB" : "";
            return std::vector<sim_bytes_t>{trennic_sim_reply(
                {0xEF, 0xE6, 0xEF, 0x07}, cat({{0x00, static_cast<std::uint8_t>(value.size())}, text(value, 80)}), 0,
                r.address())};
        });
        sim.answer_for(0x09, {0x09, 0x01}, text("Link 380", 40));
        sim.answer_for(0x09, {0x01, 0x0D}, {dfu_type});
    }
    std::size_t sent_to(std::uint8_t address, const sim_bytes_t& command) {
        std::size_t n = 0;
        for (const auto& r : sim.requests()) {
            n += r.address() == address && r.starts_with(command) ? 1 : 0;
        }
        return n;
    }
    bool logged(const std::string& text) const {
        for (const auto& l : log->lines()) {
            if (l.text.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    test::ScopedRecordingLogger log;
    TrennicBaseSimulator sim;
    std::shared_ptr<FilteringEnumerator> enumerator = std::make_shared<FilteringEnumerator>();
    std::shared_ptr<NestedBase> base = std::make_shared<NestedBase>(enumerator, sim);
};

TEST_F(TrennicNestedFixture, MasterHeadsetIsCreatedWithItsIdentity) {
    headset_present("Ulvor D10 Headset", {1, 2, 3, 4, 5});
    base->apply_nested_device_changes(changed_e::All);
    const auto headset = std::dynamic_pointer_cast<TrennicHeadsetDevice>(base->find_nested_device(0x15));
    ASSERT_TRUE(headset);
    EXPECT_EQ(enumerator->added(), 1u);
    EXPECT_TRUE(base->has_nested_devices());
    const hardware_id_t id = headset->get_hardware_id();
    EXPECT_EQ(id.vendor_id, 0x047B);
    EXPECT_EQ(id.vendor_name, "Ulvor");
    EXPECT_EQ(id.product_name, "Ulvor D10 Headset");
    EXPECT_EQ(headset->get_parent_device(), base);
    EXPECT_TRUE(headset->battery_events_supported());
    EXPECT_EQ(sent_to(0x15, {0xEF, 0xE9, 0x0F, 0x01, 0x01}), 1u);  // its battery events switched on
    // The base on protocol 2.3.29 asked the host side for the dongle; none there.
    EXPECT_EQ(sent_to(0x01, {0x01, 0x09}), 1u);
    EXPECT_FALSE(base->find_nested_device(0x09));
    EXPECT_EQ(base->find_nested_device(0x42), nullptr);
    EXPECT_TRUE(logged("requested to find nested device for slave 0x42 which is not a possible nested device"));
}

TEST_F(TrennicNestedFixture, AChangedHeadsetAddressRemovesAndLaterAddsTheHeadset) {
    headset_present("Ulvor D10 Headset", {1, 2, 3, 4, 5});
    base->apply_nested_device_changes(changed_e::DectHeadsets);
    auto first = std::dynamic_pointer_cast<TrennicHeadsetDevice>(base->find_nested_device(0x15));
    ASSERT_TRUE(first);
    first->query_dect_address();
    base->apply_nested_device_changes(changed_e::DectHeadsets);  // same address: nothing
    EXPECT_EQ(enumerator->removed(), 0u);
    headset_present("Ulvor D10 Headset", {1, 2, 3, 4, 6});
    base->apply_nested_device_changes(changed_e::DectHeadsets);
    EXPECT_EQ(enumerator->removed(), 1u);
    EXPECT_FALSE(base->find_nested_device(0x15));
    EXPECT_TRUE(logged("Previous master had address '01-02-03-04-05', new master has address '01-02-03-04-06'"));
    base->apply_nested_device_changes(changed_e::DectHeadsets);
    EXPECT_EQ(enumerator->added(), 2u);
    EXPECT_NE(base->find_nested_device(0x15), first);
    // The headset leaving the base removes it.
    sim.answer_for(0x05, {0x01, 0x09}, u16(0x0000));
    base->apply_nested_device_changes(changed_e::All);
    EXPECT_EQ(enumerator->removed(), 2u);
    EXPECT_FALSE(base->has_nested_devices());
}

TEST_F(TrennicNestedFixture, DonglesInTheUsbPort) {
    struct row_t {
        std::uint16_t vid, pid;
        std::uint16_t rejected;
        bool created;
        device_state_e state;
        std::size_t dfu_queries;
    };
    const std::vector<row_t> rows = {
        {0x1395, 0x0382, 0xFFFF, true, device_state_e::Normal, 1},
        {0x1395, 0x8382, 0xFFFF, true, device_state_e::Recovery, 0},
        {0x1395, 0x1234, 0xFFFF, false, device_state_e::Unknown, 0},
        {0x047B, 0x0382, 0xFFFF, false, device_state_e::Unknown, 0},
        {0x1395, 0x0382, 0x0382, false, device_state_e::Unknown, 0},
    };
    for (const auto& row : rows) {
        enumerator->rejected = row.rejected;
        dongle_present(row.vid, row.pid);
        const std::size_t before = sent_to(0x09, {0x01, 0x0D});
        base->apply_nested_device_changes(changed_e::UsbHost);
        const auto dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(base->find_nested_device(0x09));
        ASSERT_EQ(static_cast<bool>(dongle), row.created) << row.pid;
        EXPECT_EQ(sent_to(0x09, {0x01, 0x0D}) - before, row.dfu_queries) << row.pid;
        if (dongle) {
            EXPECT_EQ(dongle->get_device_state(), row.state);
            EXPECT_EQ(dongle->get_dfu_type(), 2);
            const hardware_id_t id = dongle->get_hardware_id();
            EXPECT_EQ(id.vendor_name, "Ulvor");
            EXPECT_EQ(id.product_name, "Link 380");
            EXPECT_EQ(id.serial_number, "0123456789AB");
            // An existing dongle is not looked at again.
            const auto asked = sent_to(0x01, {0xEF, 0xE6, 0xEF, 0x05});
            base->apply_nested_device_changes(changed_e::UsbHost);
            EXPECT_EQ(sent_to(0x01, {0xEF, 0xE6, 0xEF, 0x05}), asked);
            // Leaving the port removes it.
            sim.answer_for(0x01, {0x01, 0x09}, u16(0x0000));
            base->apply_nested_device_changes(changed_e::UsbHost);
            EXPECT_FALSE(base->find_nested_device(0x09));
        }
    }
    EXPECT_TRUE(logged("Unrecognized USB device connected to Trennic base (vid==0x1395, pid==0x1234)"));
    EXPECT_FALSE(logged("0123456789AB"));  // the serial is masked in the log
}

TEST_F(TrennicNestedFixture, SpeedDonglesCountAsComponentsFromTheirBaseFirmware) {
    struct row_t {
        std::uint16_t pid;
        FirmwareVersion base_firmware;
        std::size_t components;
    };
    const std::vector<row_t> rows = {
        {0x0189, FirmwareVersion::make_rtx_fw(2, 3, 21), 1},
        {0x0189, FirmwareVersion::make_rtx_fw(2, 3, 22), 2},
        {0x0382, FirmwareVersion::make_rtx_fw(2, 3, 21), 2},
    };
    for (const auto& row : rows) {
        base->details().set_firmware_version(row.base_firmware);
        dongle_present(0x1395, row.pid);
        base->apply_nested_device_changes(changed_e::UsbHost);
        ASSERT_TRUE(base->find_nested_device(0x09)) << row.pid;
        base->query_components();
        EXPECT_EQ(base->details().components().size(), row.components) << row.pid << " " << row.base_firmware.to_string();
        sim.answer_for(0x01, {0x01, 0x09}, u16(0x0000));
        base->apply_nested_device_changes(changed_e::UsbHost);
    }
    EXPECT_TRUE(logged("TrennicBaseStationDevice::query_components: Trennic FW v'2.3.22' is required for speed dongle FWU "
                       "support"));
}

TEST_F(TrennicNestedFixture, AnOldBaseIsNeverAskedForItsDongle) {
    TrennicBaseSimulator old;
    old.answer({0x01, 0x04}, {0x02, 0x00, 0x03, 0x00, 0x1C, 0x00});  // 2.3.28
    old.answer({0xEF, 0xEE, 0x04}, {0x01, 0x00});
    old.answer({0x01, 0x09}, u16(0x0002));
    auto other = std::make_shared<NestedBase>(enumerator, old);
    other->initialize_io();
    other->apply_nested_device_changes(changed_e::UsbHost);
    EXPECT_FALSE(other->find_nested_device(0x09));
    for (const auto& r : old.requests()) {
        EXPECT_FALSE(r.address() == 0x01 && r.starts_with({0x01, 0x09}));
    }
    other->get_io_broker()->remove_io();
}

TEST_F(TrennicNestedFixture, BusyStringReadsAreRetried) {
    struct row_t {
        std::vector<std::uint8_t> statuses;
        std::string expected;
        std::size_t pauses;
    };
    const std::vector<row_t> rows = {
        {{1, 1, 0}, "Link 380", 2},
        {{1, 1, 1, 1, 1}, "", 4},
        {{2}, "", 0},
        {{7}, "", 0},
    };
    for (const auto& row : rows) {
        auto statuses = std::make_shared<std::deque<std::uint8_t>>(row.statuses.begin(), row.statuses.end());
        sim.on_command({0xEF, 0xE6, 0xEF, 0x07}, [statuses](const trennic_request_t& r) {
            const std::uint8_t status = statuses->empty() ? 0 : statuses->front();
            if (!statuses->empty()) {
                statuses->pop_front();
            }
            return std::vector<sim_bytes_t>{trennic_sim_reply(
                {0xEF, 0xE6, 0xEF, 0x07}, cat({{status, 8}, text("Link 380", 80)}), 0, r.address())};
        });
        base->pauses.clear();
        const std::string got = base->get_trennic_dongle_string_descriptor(*base->get_pelnarparser_interface(), 2);
        EXPECT_EQ(got, row.expected) << row.statuses.size();
        EXPECT_EQ(base->pauses.size(), row.pauses);
        for (const auto p : base->pauses) {
            EXPECT_EQ(p, 200ms);
        }
    }
    EXPECT_TRUE(logged("returned status ERR after several retries"));
    EXPECT_TRUE(logged("returned unknown status code (7)"));
}

TEST_F(TrennicNestedFixture, BluetoothHeadsetBehindTheDongleOnlyWithoutTheFactorysSetting) {
    dongle_present(0x1395, 0x0382);
    sim.answer_for(0x09, {0x01, 0x09}, u16(0x0001));
    sim.answer_for(0x19, {0x01, 0x14}, u16(0x0061));
    sim.answer_for(0x19, {0x01, 0x2E}, u16(0x1395));
    sim.answer_for(0x19, {0x09, 0x02}, text("Ulvor", 40));
    sim.answer_for(0x19, {0x09, 0x01}, text("Ulvor Evolve 65", 40));
    base->apply_nested_device_changes(changed_e::All);
    EXPECT_TRUE(base->find_nested_device(0x09));
    EXPECT_FALSE(base->find_nested_device(0x19));  // the factory's base skips it

    // A base that looks for it finds it through its dongle.
    base->get_io_broker()->remove_io();
    auto looking = std::make_shared<NestedBase>(enumerator, sim, false);
    looking->details().set_firmware_version(FirmwareVersion::make_rtx_fw(2, 1, 78));
    looking->initialize_io();
    looking->apply_nested_device_changes(changed_e::UsbHost);
    const auto dongle = looking->find_nested_device(0x09);
    const auto headset = std::dynamic_pointer_cast<TrennicBtHeadsetDevice>(looking->find_nested_device(0x19));
    ASSERT_TRUE(headset);
    EXPECT_EQ(headset->get_parent_device(), dongle);
    const hardware_id_t id = headset->get_hardware_id();
    EXPECT_EQ(id.product_id, 0x0061);
    EXPECT_EQ(id.vendor_id, 0x1395);
    EXPECT_EQ(id.vendor_name, "Ulvor");
    EXPECT_EQ(id.product_name, "Ulvor Evolve 65");
    looking->get_io_broker()->remove_io();
}

TEST_F(TrennicNestedFixture, EventsBecomeNotificationsAndChangeCodes) {
    headset_present("Ulvor D10 Headset", {1, 2, 3, 4, 5});
    base->apply_nested_device_changes(changed_e::All);
    using namespace trennic_events;
    struct row_t {
        trennic_event_t event;
        changed_e code;
        std::optional<enumerator_event_t::event_e> sent;
    };
    sim.answer_for(0x15, {0xEF, 0xE9, 0x07}, {0x32, 0x00});
    sim.answer_for(0x15, {0xEF, 0xE9, 0x08}, {0x05, 0x00});
    const std::vector<row_t> rows = {
        {Service_Events_SubDevicesChanged_t{3}, changed_e::All, std::nullopt},
        {Trennic_Device_Events_TransferRequest_t{}, changed_e::None, enumerator_event_t::event_e::DeviceNotification},
        {Trennic_Usb_Host_Events_UsbConnectionNotification_t{1, 0x1395, 0x0382}, changed_e::UsbHost, std::nullopt},
        {Trennic_Usb_Device_HID_Events_UsageChanged_t{2}, changed_e::None,
         enumerator_event_t::event_e::DeviceNotification},
        {Trennic_Usb_Device_HID_Events_UsageChanged_t{2}, changed_e::None, std::nullopt},
        {Trennic_Usb_Device_HID_Events_UsageChanged_t{0}, changed_e::None,
         enumerator_event_t::event_e::DeviceNotification},
        {Trennic_Proxy_TalkWhileMuted_t{0}, changed_e::None, std::nullopt},
        {Trennic_Proxy_TalkWhileMuted_t{1}, changed_e::None, enumerator_event_t::event_e::DeviceNotification},
        {Trennic_CallControl_Events_TrennicState_t{1}, changed_e::None, enumerator_event_t::event_e::DeviceStatusChanged},
        {Trennic_Monitor_Events_SysManCfgChanged_t{1}, changed_e::None, enumerator_event_t::event_e::SettingsChanged},
        {Device_DevicePdlModeChangeIndication_t{1}, changed_e::None, std::nullopt},
        // The headset's product offers no battery status: its battery cannot be read, so the
        // DECT headsets are looked at again.
        {Trennic_Battery_Events_ChargingChanged_t{1}, changed_e::DectHeadsets, std::nullopt},
        {Trennic_Monitor_Events_BatteryPercentageChanged_t{40}, changed_e::DectHeadsets, std::nullopt},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t before = enumerator->sent().size();
        EXPECT_EQ(base->handle_event(rows[i].event), rows[i].code) << i;
        const auto sent = enumerator->sent();
        ASSERT_EQ(sent.size() - before, rows[i].sent ? 1u : 0u) << i;
        if (rows[i].sent) {
            EXPECT_EQ(sent.back().event.kind, *rows[i].sent) << i;
        }
    }
    EXPECT_EQ(base->pauses, (std::vector<std::chrono::milliseconds>{200ms, 200ms}));
    // The boom-arm setting, the last one sent, goes to the headset.
    const auto sent = enumerator->sent();
    EXPECT_EQ(sent.back().event.kind, enumerator_event_t::event_e::SettingsChanged);
    EXPECT_EQ(sent.back().device, std::static_pointer_cast<CDevice>(base->find_nested_device(0x15)));
    EXPECT_TRUE(logged("Expected dongle to be present when receiving DongleConfigurationChanged event"));
    EXPECT_TRUE(logged("Couldn't get the new battery status for headset [Ulvor D10 Headset] with slave 0x15"));
    EXPECT_TRUE(logged("(percentage changed) Re-enumerating DECT headsets due to error retrieving battery status"));
}

TEST_F(TrennicNestedFixture, TheEnumerationLoopDetectsReactsAndCleansUp) {
    headset_present("Ulvor D10 Headset", {1, 2, 3, 4, 5});
    using A = NestedEnumeratorInterface;
    // The first run opens the reader and finds the headset. Before the second answer the
    // dongle arrives and the base tells of it, so the third run adds it; the next event is
    // read while the enumeration is idle and dropped.
    base->script.actions = {A::run_action, A::run_action, A::run_action, A::stay_paused_action, A::terminate_action};
    const sim_bytes_t usb_event = cat({{0xEF, 0xE6, 0xEF, 0xF0, 0x01}, {0x01}, u16(0x1395), u16(0x0382)});
    base->script.on_call = [this, usb_event](int call) {
        if (call == 2) {
            dongle_present(0x1395, 0x0382);
        }
        if (call == 2 || call == 3) {
            sim.push_datagram(trennic_sim_event(usb_event, 0x01));
        }
    };
    std::thread enumeration([this] { base->enumerate_nested_devices(); });
    enumeration.join();
    EXPECT_EQ(enumerator->added(), 2u);    // the headset on the first run, the dongle after its event
    EXPECT_EQ(enumerator->removed(), 2u);  // both when the loop ended
    EXPECT_FALSE(base->has_nested_devices());
    EXPECT_EQ(sent_to(0x01, {0x01, 0x0A, 0x01}), 1u);  // events on once
    EXPECT_TRUE(logged("Ignoring nested device change because we're Idle"));
    EXPECT_TRUE(logged("received signal to stop"));
    EXPECT_TRUE(logged("because enum task is terminating"));
}

TEST_F(TrennicNestedFixture, WithoutTheProtocolNestedEnumerationIsOff) {
    TrennicBaseSimulator service;
    service.set_silent(true);
    auto other = std::make_shared<NestedBase>(enumerator, service);
    other->initialize_io();
    other->enumerate_nested_devices();
    EXPECT_EQ(other->script.calls, 0);
    EXPECT_TRUE(logged("pelnarparser is not available, nested enumeration will be disabled"));
    other->get_io_broker()->remove_io();
}

TEST_F(TrennicNestedFixture, DongleUsageModeAndBluetooth) {
    dongle_present(0x1395, 0x002D, 1);
    base->apply_nested_device_changes(changed_e::UsbHost);
    const auto dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(base->find_nested_device(0x09));
    ASSERT_TRUE(dongle);
    EXPECT_EQ(dongle->get_component_type(), component_type_e::FirmwareLegacy);
    auto& features = dongle->get_features();
    EXPECT_EQ(features.is_feature_supported(device_feature_e::UsageMode), result_e::FeatureUnsupported);  // not matched yet
    features.update(dongle->get_hardware_id(), std::nullopt, FirmwareVersion::trennic(1, 0, 125));
    EXPECT_EQ(features.is_feature_supported(device_feature_e::UsageMode), result_e::SettingRequiresFwUpdate);
    features.update(dongle->get_hardware_id(), std::nullopt, FirmwareVersion::trennic(1, 0, 126));

    // The probe reads the mode once; a timeout is not kept, an unsupported answer is.
    sim.set_silent(true);
    EXPECT_NE(features.is_feature_supported(device_feature_e::UsageMode), result_e::Success);
    sim.set_silent(false);
    sim.answer_for(0x09, {0x06, 0x24}, {0x01});
    EXPECT_EQ(features.is_feature_supported(device_feature_e::UsageMode), result_e::Success);
    const auto probes = sent_to(0x09, {0x06, 0x24});
    EXPECT_EQ(features.is_feature_supported(device_feature_e::UsageMode), result_e::Success);
    EXPECT_EQ(sent_to(0x09, {0x06, 0x24}), probes);

    device_setting_t mode;
    mode.feature = device_feature_e::UsageMode;
    EXPECT_EQ(features.get_setting(mode), result_e::Success);
    EXPECT_EQ(std::get<feature_value_e>(mode.value), feature_value_e::UsageModeShared);
    sim.answer_for(0x09, {0x06, 0x25}, u16(0));
    mode.value = feature_value_e::UsageModePersonal;
    EXPECT_EQ(features.set_setting(mode), result_e::Success);
    EXPECT_EQ(sim.requests().back().payload(), (sim_bytes_t{0x06, 0x25, 0x00}));
    mode.value = feature_value_e::AutoHook;
    EXPECT_EQ(features.set_setting(mode), result_e::InvalidParameter);

    sim.answer_for(0x09, {0x06, 0x45}, {0x00});
    bool locked = false;
    EXPECT_EQ(features.is_feature_locked(device_feature_e::UsageMode, locked), result_e::Success);
    EXPECT_TRUE(locked);
    sim.answer_for(0x09, {0x06, 0x28}, u16(0));
    EXPECT_EQ(features.unlock_feature(device_feature_e::UsageMode), result_e::Success);
    EXPECT_EQ(sim.requests().back().payload(), (sim_bytes_t{0x06, 0x28, 0x01}));

    auto bluetooth = dongle->get_bluetooth_interface();
    sim.answer_for(0x09, {0x06, 0x09}, {});
    EXPECT_EQ(bluetooth->enter_pairing_mode(), result_e::Success);
    EXPECT_EQ(sim.requests().back().payload(),
              (sim_bytes_t{0x06, 0x09, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(sim.requests().back().address(), 0x09);
    EXPECT_EQ(bluetooth->cancel_pairing_mode(), result_e::NotImplemented);
    bool supported = true;
    EXPECT_EQ(bluetooth->is_locking_supported(supported), result_e::Success);
    EXPECT_TRUE(supported);

    // The base's firmware decides whether the dongle offers settings.
    EXPECT_TRUE(dongle->supports_settings());
    EXPECT_TRUE(dongle->create_settings_interface());
}

TEST_F(TrennicNestedFixture, DongleDetailsMatchItsFeatureRecords) {
    dongle_present(0x1395, 0x002D);
    sim.answer_for(0x09, {0x01, 0x03}, {0x03, 0x00, 0x02, 0x00, 0x10, 0x00});
    sim.answer_for(0x09, {0x06, 0x14}, {0x11, 0x00, 0x22, 0x00, 0x33, 0x00, 0x44, 0x00});
    sim.answer_for(0x09, {0x01, 0x0B}, text("D0NGLE0000000042", 16));
    sim.answer_for(0x09, {0x06, 0x24}, {0x00});
    base->apply_nested_device_changes(changed_e::UsbHost);
    const auto dongle = std::dynamic_pointer_cast<TrennicDongleDevice>(base->find_nested_device(0x09));
    ASSERT_TRUE(dongle);
    EXPECT_EQ(dongle->get_features().is_feature_supported(device_feature_e::UsageMode), result_e::FeatureUnsupported);
    dongle->query_details();
    EXPECT_TRUE(dongle->details().firmware_version().is_valid());
    // Matched now, by its product id and the base's protocol version.
    EXPECT_EQ(dongle->get_features().is_feature_supported(device_feature_e::UsageMode), result_e::Success);
    std::vector<device_feature_e> features;
    EXPECT_EQ(dongle->get_features().get_list_of_features(features), result_e::Success);
    EXPECT_EQ(features, std::vector<device_feature_e>{device_feature_e::UsageMode});

    // A dongle in recovery is not asked anything.
    auto recovery = std::make_shared<TrennicDongleDevice>(enumerator, base, base->get_pelnarparser_interface(),
                                                          hw_id(0x1395, 0x802D), ITrennicPelnarparser::slave_e::dongle,
                                                          true);
    const auto before = sim.requests().size();
    recovery->query_details();
    EXPECT_EQ(sim.requests().size(), before);
    EXPECT_TRUE(logged("TrennicDongleDevice::query_details: device is in recovery mode, no details can be requested"));
}

TEST_F(TrennicNestedFixture, DongleSettingsNeedBaseFirmware2057) {
    for (const auto& [firmware, offered] : std::vector<std::pair<FirmwareVersion, bool>>{
             {FirmwareVersion::make_rtx_fw(2, 0, 56), false}, {FirmwareVersion::make_rtx_fw(2, 0, 57), true}}) {
        base->details().set_firmware_version(firmware);
        auto dongle = std::make_shared<TrennicDongleDevice>(enumerator, base, base->get_pelnarparser_interface(),
                                                            hw_id(0x1395, 0x802D), ITrennicPelnarparser::slave_e::dongle,
                                                            true);
        EXPECT_EQ(dongle->supports_settings(), offered) << firmware.to_string();
        EXPECT_EQ(dongle->create_settings_interface() != nullptr, offered) << firmware.to_string();
    }
    EXPECT_TRUE(logged("TrennicDongleDevice::create_settings_interface failed, the pelnarparser protocol version is lower "
                       "than the minimum required version"));
}

TEST_F(TrennicNestedFixture, TheBluetoothHeadsetIsUpdatedOnlyOverUsb) {
    auto dongle = std::make_shared<TrennicDongleDevice>(enumerator, base, base->get_pelnarparser_interface(),
                                                        hw_id(0x1395, 0x8382), ITrennicPelnarparser::slave_e::dongle, true);
    auto headset = std::make_shared<TrennicBtHeadsetDevice>(enumerator, dongle, hw_id(0x1395, 0x0061),
                                                            ITrennicPelnarparser::slave_e::bt_headset);
    const auto update = headset->get_fwupdate_interface();
    ASSERT_TRUE(update);
    const auto caps = update->get_update_capabilities(component_type_e::Firmware);
    EXPECT_FALSE(caps.can_be_updated_now);
    EXPECT_TRUE(caps.requires_usb_connection);
    EXPECT_NE(update, headset->get_fwupdate_interface());
    EXPECT_EQ(headset->get_device_connection(), device_connection_e::BluetoothViaDongle);
    EXPECT_EQ(dongle->get_component_type(), component_type_e::Firmware);
    EXPECT_EQ(dongle->get_dfu_type(), 2);
}

// Every feature a row of the dongle feature table lists, on every product the row names,
// is written and read through the dongle's commands.
TEST_F(TrennicNestedFixture, EveryListedDongleFeatureAnswersThroughItsCommands) {
    using test::feature_operation_e;
    const auto rows = test::listed_rows(trennic_dongle_feature_table());
    sim.answer_for(0x09, {0x06, 0x24}, {0x01});
    sim.answer_for(0x09, {0x06, 0x25}, u16(0));
    test::expect_listed_features_answer(rows, {}, [this](const test::listed_row_t& row, device_feature_e feature,
                                                         feature_operation_e operation) {
        TrennicDongleFeatures features(base->get_pelnarparser_interface(), ITrennicPelnarparser::slave_e::dongle);
        features.update(hw_id(0x1395, row.product_id), std::nullopt, FirmwareVersion::trennic(9, 9, 9));
        return test::read_or_write(features, feature, operation);
    });
}

}  // namespace
}  // namespace ulvor::dci::testing
