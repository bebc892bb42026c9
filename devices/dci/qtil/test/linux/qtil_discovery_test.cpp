// Simulated Qtil devices found by the real enumerator and device factory through the
// scripted interface source: a headset over HID and over Bluetooth RFCOMM, and a dongle
// whose headset appears and leaves behind it. Their details, settings and events reach
// the enumerator's listener.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/io/rfcomm_device_io.h"
#include "dci/qtil/qtil_bt_device_io.h"
#include "dci/qtil/qtil_cable_device.h"
#include "dci/qtil/qtil_component_device.h"
#include "dci/qtil/qtil_device.h"
#include "discovery_fixture.h"
#include "qtil_simulated_device.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

using F = device_feature_e;
using V = feature_value_e;

QtilDeviceModel::profile_t product(std::uint16_t pid, const std::string& name) {
    QtilDeviceModel::profile_t p;
    p.product_id = pid;
    p.product = name;
    p.sw_version = {1, 9, 1};
    return p;
}

// The HID interface of a simulated Qtil device, as the scripted source reports it.
scripted_interface_t qtil_hid_record(SimulatedQtilHid& hid, std::uint16_t pid, const std::string& group) {
    auto record = hid_record("qtil-" + group, group, pid, "", "1-" + group);
    record.usages = {qtil_datagram_usage};
    auto device = hid.shared_device();
    record.create_raw_io = [device]() -> std::unique_ptr<RawDeviceIO> {
        std::error_code error;
        auto handle = device->open(error);
        if (!handle) {
            throw dci_exception(result_e::DeviceRemoved, error.message());
        }
        return std::make_unique<PDeviceIO>(std::move(handle), false);
    };
    return record;
}

std::shared_ptr<QtilDevice> only_qtil_device(Discovery& d) {
    const auto devices = d.enumerator->get_devices();
    EXPECT_EQ(devices.size(), 1u);
    return devices.empty() ? nullptr : std::dynamic_pointer_cast<QtilDevice>(devices.front());
}

TEST(QtilDiscovery, HidHeadsetGivesItsDetailsSettingsAndEvents) {
    auto model = std::make_shared<QtilDeviceModel>(product(0x0190, "Ulvor Qtil Headset"));
    SimulatedQtilHid hid(model);
    Discovery d;
    d.source->plug(qtil_hid_record(hid, 0x0190, "A"));
    d.start();
    // The second component report is the definitive one, sent once the device reads its
    // events.
    ASSERT_TRUE(d.listener->wait_for("components", 2));
    auto device = only_qtil_device(d);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(device->details().firmware_version().to_string(), "1.9.1");
    EXPECT_EQ(device->details().device_id(), "ULV0000000000001");
    EXPECT_EQ(device->protocol_version().to_string(), "1.0.419");

    ASSERT_TRUE(device->supports_settings());
    auto settings = device->create_settings_interface();
    std::vector<device_feature_e> features;
    ASSERT_EQ(settings->get_list_of_features(features), result_e::Success);
    for (const auto f : {F::AudioLimiter, F::CurrentLanguage, F::BusylightState, F::AutoPowerOff}) {
        EXPECT_NE(std::find(features.begin(), features.end(), f), features.end()) << static_cast<int>(f);
    }
    device_setting_t language{F::CurrentLanguage, V::Undefined};
    ASSERT_EQ(settings->get_setting(language), result_e::Success);
    EXPECT_EQ(std::get<V>(language.value), V::EnglishLanguage);

    // A change the device reports after a write reaches the listener as a settings event.
    const auto before = d.listener->count("settings");
    ASSERT_EQ(settings->set_setting({F::AudioLimiter, V::AudioLimiterEU}), result_e::Success);
    EXPECT_EQ(model->setting({10, 21}), 1);
    EXPECT_TRUE(d.listener->wait_for("settings", before + 1));
    // An event cut inside its fields is dropped; the button after it still arrives as a
    // notification.
    hid.push_event(QtilDeviceModel::event({8, 240, 3, 1}));
    hid.push_event(QtilDeviceModel::event({8, 240, 3, 1, 2, 1, 0}));
    EXPECT_TRUE(d.listener->wait_for("notification"));
    settings.reset();

    d.source->unplug_all();
    ASSERT_TRUE(d.listener->wait_for("removed"));
}

TEST(QtilDiscovery, DongleFollowsItsHeadset) {
    auto dongle = std::make_shared<QtilDeviceModel>(product(0x0189, "Ulvor Qtil Dongle"));
    auto headset_profile = product(0x0190, "Ulvor Qtil Headset");
    headset_profile.acknowledges_reboot = true;
    auto headset = std::make_shared<QtilDeviceModel>(headset_profile);
    SimulatedQtilHid hid(dongle);
    Discovery d;
    // The headset is there when the dongle is plugged in: the dongle's first look finds it.
    dongle->attach_nested(headset);
    d.source->plug(qtil_hid_record(hid, 0x0189, "D"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 2u);
    std::shared_ptr<QtilDevice> nested;
    for (const auto& dev : devices) {
        if (dev->get_device_connection() == device_connection_e::BluetoothViaDongle) {
            nested = std::dynamic_pointer_cast<QtilDevice>(dev);
        }
    }
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->get_product_id(), 0x0190);
    EXPECT_EQ(nested->get_parent_device(), devices.front() == nested ? devices.back() : devices.front());
    // Both devices' reports, the last the headset's definitive one once its start-up is
    // over: a headset that leaves while it is being asked about costs each question its
    // full timeout, and the dongle waits for them.
    ASSERT_TRUE(d.listener->wait_for("components", 4));
    // The headset's own settings travel through the dongle.
    auto settings = nested->create_settings_interface();
    ASSERT_EQ(settings->set_setting({F::AudioLimiter, V::AudioLimiterAU}), result_e::Success);
    EXPECT_EQ(headset->setting({10, 21}), 2);
    EXPECT_EQ(dongle->setting({10, 21}), 0);
    settings.reset();
    nested.reset();
    devices.clear();

    dongle->detach_nested();
    ASSERT_TRUE(d.listener->wait_for("removed"));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
}

TEST(QtilDiscovery, BluetoothHeadsetSpeaksOverRfcomm) {
    auto model = std::make_shared<QtilDeviceModel>(product(0x0190, "Ulvor Qtil Headset"));
    auto rfcomm = std::make_shared<SimulatedQtilRfcomm>(model);
    rfcomm->cut_answers_at(7);
    Discovery d;
    scripted_interface_t record;
    record.kind = scripted_interface_t::kind_e::bluetooth;
    record.id = "bt:00025b00a6a6_0";
    record.hardware_id.vendor_id = 0x1395;
    record.hardware_id.product_id = 0x0190;
    record.hardware_id.product_name = "Ulvor Qtil Headset";
    record.hardware_id.usages = {qtil_datagram_usage};
    record.bd_address = {0x00, 0x02, 0x5b, 0x00, 0xa6, 0xa6};
    record.create_raw_io = [rfcomm, address = record.bd_address]() -> std::unique_ptr<RawDeviceIO> {
        auto socket = std::make_unique<bluez::RfcommDeviceIO>(address, rfcomm->peer().connector(),
                                                              [](std::chrono::milliseconds) {});
        rfcomm->serve();
        return std::make_unique<QtilBTDeviceIO>(std::move(socket));
    };
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("components"));
    auto device = only_qtil_device(d);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_device_connection(), device_connection_e::BluetoothClassic);
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(device->details().device_id(), "ULV0000000000001");
    auto settings = device->create_settings_interface();
    ASSERT_EQ(settings->set_setting({F::CurrentLanguage, V::FrenchLanguage}), result_e::Success);
    EXPECT_EQ(model->setting({7, 3}), 2);
    settings.reset();
    device.reset();
    d.source->unplug_all();
    ASSERT_TRUE(d.listener->wait_for("removed"));
}

// A headset whose node refuses its first opens, as a node udev has not finished with does:
// the device keeps trying for a short while and is made as usual once an open succeeds;
// a node that keeps refusing leaves it inaccessible, and a removed one is not tried again.
struct refused_open_case_t {
    const char* name;
    int refusals;
    int error;
    device_state_e state;
    int opens;
};

class QtilRefusedFirstOpen : public ::testing::TestWithParam<refused_open_case_t> {};

TEST_P(QtilRefusedFirstOpen, IsTriedAgainUntilTheNodeAnswers) {
    const auto c = GetParam();
    auto model = std::make_shared<QtilDeviceModel>(product(0x0190, "Ulvor Qtil Headset"));
    SimulatedQtilHid hid(model);
    Discovery d;
    auto record = qtil_hid_record(hid, 0x0190, "F");
    auto opens = std::make_shared<std::atomic<int>>(0);
    record.create_raw_io = [open = record.create_raw_io, opens, c]() -> std::unique_ptr<RawDeviceIO> {
        if (++*opens <= c.refusals) {
            // What the hidraw layer throws for a node that refuses to open.
            throw dci_system_error(std::error_code(c.error, std::system_category()), "PDeviceIO could not CreateFile");
        }
        return open();
    };
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("components"));
    auto device = only_qtil_device(d);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_device_state(), c.state);
    EXPECT_EQ(opens->load(), c.opens);
    if (c.state == device_state_e::Normal) {
        EXPECT_EQ(device->details().device_id(), "ULV0000000000001");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Opens, QtilRefusedFirstOpen,
    ::testing::Values(refused_open_case_t{"OnceRefused", 1, ENOTTY, device_state_e::Normal, 2},
                      refused_open_case_t{"RefusedUntilTheLastAttempt", kFirstOpenAttempts - 1, EACCES,
                                          device_state_e::Normal, kFirstOpenAttempts},
                      refused_open_case_t{"AlwaysRefused", 1000, ENOTTY, device_state_e::Inaccessible,
                                          kFirstOpenAttempts},
                      refused_open_case_t{"Removed", 1000, ENODEV, device_state_e::Removed, 1}),
    [](const ::testing::TestParamInfo<refused_open_case_t>& info) { return std::string(info.param.name); });

TEST(QtilDiscovery, RecoveryProductIdsGetNoProtocolCommands) {
    auto model = std::make_shared<QtilDeviceModel>(product(0xFFFF, "Ulvor Qtil Headset"));
    SimulatedQtilHid hid(model);
    Discovery d;
    auto record = qtil_hid_record(hid, 0xFFFF, "R");
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("components"));
    auto device = only_qtil_device(d);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_device_state(), device_state_e::Recovery);
    EXPECT_TRUE(device->is_legacy_dfu());
    EXPECT_EQ(device->get_firmware_component().type, component_type_e::FirmwareLegacy);
    EXPECT_TRUE(hid.device().outputs().empty());
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

struct serial_case_t {
    const char* name;
    std::uint16_t pid;
    bool generated;
};

void PrintTo(const serial_case_t& c, std::ostream* os) { *os << c.name; }

class QtilSerialGeneration : public ::testing::TestWithParam<serial_case_t> {};

// Without a written Bluetooth address and without a serial, the products that left the
// factory that way get a serial of their own; other products are left without.
TEST_P(QtilSerialGeneration, OnlyForTheListedProducts) {
    auto profile = product(GetParam().pid, "Ulvor Qtil Headset");
    auto model = std::make_shared<QtilDeviceModel>(profile);
    model->bd_address_words = {0x0000, 0xa5a5, 0x005b, 0x0002};  // 00:02:5b:00:a5:a5, never written
    model->set_serial("");
    SimulatedQtilHid hid(model);
    Discovery d;
    d.source->plug(qtil_hid_record(hid, GetParam().pid, "S"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("details"));
    auto device = only_qtil_device(d);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->get_bd_address(), bd_address_t{});
    const auto id = device->details().device_id();
    if (GetParam().generated) {
        ASSERT_EQ(id.size(), 16u);
        EXPECT_EQ(id[0], 'R');
        EXPECT_TRUE(std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; }));
        EXPECT_EQ(model->serial(), id);
    } else {
        EXPECT_TRUE(id.empty());
        EXPECT_TRUE(model->serial().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Products, QtilSerialGeneration,
                         ::testing::Values(serial_case_t{"WiredHeadset", 0x0042, true},
                                           serial_case_t{"OtherHeadset", 0x0190, false}));

TEST(QtilDiscovery, CableDeviceReadsOnlyVersionAndSerial) {
    auto model = std::make_shared<QtilDeviceModel>(product(0x0030, std::string(qtil_cable_product_text)));
    SimulatedQtilHid hid(model);
    Discovery d;
    auto record = qtil_hid_record(hid, 0x0030, "C");
    record.hardware_id.product_name = std::string(qtil_cable_product_text);
    record.usages = {qtil_cable_datagram_usage};
    d.source->plug(record);
    d.start();
    ASSERT_TRUE(d.listener->wait_for("components"));
    const auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    auto cable = std::dynamic_pointer_cast<QtilCableDevice>(devices.front());
    ASSERT_TRUE(cable);
    EXPECT_EQ(cable->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(cable->details().firmware_version().to_string(), "1.9.1");
    EXPECT_EQ(cable->details().device_id(), "ULV0000000000001");
    EXPECT_EQ(cable->get_firmware_component().type, component_type_e::FirmwareLegacy);
    EXPECT_FALSE(cable->supports_settings());
    EXPECT_FALSE(cable->has_update_capability());
    EXPECT_EQ(cable->get_device_status(), device_status_e::Unknown);
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

// A headset's extension microphone, listed as an active sub-component, becomes a device
// under the headset, and goes when the headset no longer lists it.
TEST(QtilDiscovery, ComponentsComeAndGoAsDevicesOfTheirOwn) {
    auto model = std::make_shared<QtilDeviceModel>(product(0x0093, "Ulvor Qtil Headset"));
    model->set_components({{0x0101, 0x0002, 1, 0, QtilComponentDeviceFirmwareUpdate::usb_only_upgrade_type, 0x0096,
                            {1, 2, 3}, "MIC0000000000001", true},
                           {0x0102, 0x0002, 1, 0, 0, 0x0096, {1, 0, 0}, "MIC0000000000002", false}});
    SimulatedQtilHid hid(model);
    Discovery d;
    d.source->plug(qtil_hid_record(hid, 0x0093, "M"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    std::shared_ptr<QtilComponentDevice> mic;
    for (const auto& dev : d.enumerator->get_devices()) {
        if (auto c = std::dynamic_pointer_cast<QtilComponentDevice>(dev)) {
            mic = c;
        }
    }
    ASSERT_TRUE(mic);
    EXPECT_EQ(mic->get_product_id(), 0x0096);
    EXPECT_EQ(mic->get_product_name(), "Ulvor Murro Mic");
    EXPECT_EQ(mic->get_device_connection(), device_connection_e::AnalogJack);
    EXPECT_TRUE(mic->has_update_capability());
    EXPECT_TRUE(mic->get_fwupdate_interface()->get_update_capabilities(component_type_e::Unknown).requires_usb_connection);
    EXPECT_FALSE(mic->supports_settings());
    EXPECT_EQ(d.enumerator->get_devices().size(), 2u);  // the inactive one is no device
    mic.reset();
    // The components' definitive report, sent once the headset reads its events.
    ASSERT_TRUE(d.listener->wait_for("components", 3));

    model->set_components({});
    ASSERT_TRUE(d.listener->wait_for("removed"));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

// A headset behind its dongle that reboots on purpose stays the same device: the dongle
// waits for it, finds the same Bluetooth address when it is back and hands it back in
// place.
TEST(QtilDiscovery, NestedHeadsetRebootsAndReturnsInPlace) {
    ScopedRecordingLogger log;
    // Bounded: the dongle's thread notices the reboot on its own.
    const auto logged = [&log](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do {
            for (const auto& line : log->lines()) {
                if (line.text.find(text) != std::string::npos) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    };
    auto dongle = std::make_shared<QtilDeviceModel>(product(0x0189, "Ulvor Qtil Dongle"));
    auto profile = product(0x0190, "Ulvor Qtil Headset");
    profile.acknowledges_reboot = true;
    auto headset = std::make_shared<QtilDeviceModel>(profile);
    dongle->attach_nested(headset);
    SimulatedQtilHid hid(dongle);
    Discovery d;
    d.source->plug(qtil_hid_record(hid, 0x0189, "B"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    ASSERT_TRUE(d.listener->wait_for("components", 4));
    std::shared_ptr<QtilDevice> nested;
    for (const auto& dev : d.enumerator->get_devices()) {
        if (dev->get_device_connection() == device_connection_e::BluetoothViaDongle) {
            nested = std::dynamic_pointer_cast<QtilDevice>(dev);
        }
    }
    ASSERT_TRUE(nested);

    nested->set_reboot_requested(0);
    ASSERT_EQ(nested->reboot_device(), result_e::Success);
    EXPECT_EQ(headset->reboots(), 1);
    EXPECT_FALSE(dongle->has_nested());
    ASSERT_TRUE(logged("nested device is rebooting, wait for it to return"));
    dongle->attach_nested(headset);
    EXPECT_TRUE(nested->wait_for_return_after_update(std::chrono::seconds(10)));
    EXPECT_EQ(d.listener->count("removed"), 0u);
    EXPECT_EQ(d.enumerator->get_devices().size(), 2u);
    EXPECT_EQ(nested->get_device_state(), device_state_e::Normal);
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

// A connection mask with several bits: the lowest bit that makes a device gives the one
// nested device the dongle follows; the other bits are logged and left alone.
TEST(QtilDiscovery, OneNestedDeviceForAMaskOfSeveralBits) {
    ScopedRecordingLogger log;
    auto dongle = std::make_shared<QtilDeviceModel>(product(0x0189, "Ulvor Qtil Dongle"));
    dongle->extra_connection_bits = 0x0006;
    dongle->attach_nested(std::make_shared<QtilDeviceModel>(product(0x0190, "Ulvor Qtil Headset")));
    SimulatedQtilHid hid(dongle);
    Discovery d;
    d.source->plug(qtil_hid_record(hid, 0x0189, "X"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    ASSERT_TRUE(d.listener->wait_for("components", 4));
    EXPECT_EQ(d.enumerator->get_devices().size(), 2u);
    EXPECT_EQ(d.listener->count("added"), 2u);
    std::size_t left_alone = 0;
    for (const auto& line : log->lines()) {
        left_alone += line.text.find("only one nested device is followed") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(left_alone, 2u);
}

}  // namespace
}  // namespace ulvor::dci::test
