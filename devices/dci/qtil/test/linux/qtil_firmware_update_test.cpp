// The firmware update of simulated Qtil devices found by the real enumerator: what the
// capability query reports from the device's answers, the choice of the update method
// and its refusals, and the application upgrade run to its commit on a headset whose
// upgrade service reboots it into the new image.

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "../../../update/test/os/usb_dfu_transport.h"
#include "../../../update/test/update_fakes.h"
#include "dci/common/errors.h"
#include "dci/io/usb_io.h"
#include "dci/qtil/qtil_device.h"
#include "dci/update/firmware_update.h"
#include "platform/sim/virtual_dfu_device.h"
#include "qtil_discovery_records.h"
#include "qtil_upgrade_service.h"

namespace ulvor::dci::test {
namespace {

using words_t = std::vector<std::uint16_t>;
const words_t upgrade_is_supported{25, 1};

QtilDeviceModel::profile_t headset_profile(std::uint16_t pid = 0x0190) {
    QtilDeviceModel::profile_t p;
    p.product_id = pid;
    p.product = "Ulvor Qtil Headset";
    p.sw_version = {1, 9, 1};
    return p;
}

scripted_interface_t upgrade_record(QtilUpgradeService& service, std::uint16_t pid, const std::string& group) {
    auto record = hid_record("qtil-upgrade-" + group, group, pid, "", "1-" + group);
    record.usages = {qtil_update_usage};
    record.create_hid_io = opener([&service] { return service.device(); });
    return record;
}

std::vector<std::uint8_t> pattern(std::size_t size, unsigned step) {
    std::vector<std::uint8_t> data(size);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * step);
    }
    return data;
}

// A device in legacy DFU mode, served through the USB firmware-update driver's interface.
scripted_interface_t usb_dfu_record(const std::shared_ptr<platform::sim::VirtualDfuDevice>& dfu,
                                    const std::string& group) {
    auto record = hid_record("qtil-legacy-" + group, group, 0xFFFF, "", "1-" + group);
    record.kind = scripted_interface_t::kind_e::usb_dfu;
    record.usages = {};
    record.create_usb_io = [dfu]() -> std::unique_ptr<USBIO> {
        return std::make_unique<PUSBIO>(dfu->open(), kDfuInterfaceClass, kDfuInterfaceSubclass);
    };
    return record;
}

// The makers of Qtil devices whose DFU download's pauses are taken out of the test's time.
std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> quick_dfu() {
    qtil_update_timing_t timing;
    timing.dfu.sleep = [](std::chrono::milliseconds) {};
    return qtil_made_with(std::move(timing));
}

std::shared_ptr<QtilDevice> find_qtil(Discovery& d, device_connection_e connection) {
    for (const auto& dev : d.enumerator->get_devices()) {
        if (dev->get_device_connection() == connection) {
            if (auto q = std::dynamic_pointer_cast<QtilDevice>(dev)) {
                return q;
            }
        }
    }
    return nullptr;
}

// Starts the discovery and finds the Qtil device on the connection once `n` reports of
// `event` came (by default the second component report, the definitive one: the device
// is set up); null, with the failure noted, when they do not come.
std::shared_ptr<QtilDevice> start_and_find(Discovery& d, device_connection_e connection = device_connection_e::USB,
                                           const char* event = "components", std::size_t n = 2) {
    d.start();
    if (!d.listener->wait_for(event, n)) {
        ADD_FAILURE() << "fewer than " << n << " " << event << " reports";
        return nullptr;
    }
    return find_qtil(d, connection);
}

std::shared_ptr<testing::FakeBundle> bundle_of(component_type_e component, std::vector<std::uint8_t> image) {
    auto bundle = std::make_shared<testing::FakeBundle>();
    bundle->data[component] = std::move(image);
    bundle->version = "2.0.0";
    return bundle;
}

// A bundle whose component is the DFU file of `data` for the product `pid`.
std::shared_ptr<testing::FakeBundle> dfu_bundle(component_type_e component, const std::vector<std::uint8_t>& data,
                                                std::uint16_t pid) {
    return bundle_of(component, testing::make_dfu_image(data, 0x1395, pid));
}

// Starts the update in the background; what the update tells goes to the listener.
result_e start_in_background(FirmwareUpdate& update, std::shared_ptr<FirmwareBundle> bundle,
                             std::shared_ptr<UpdateListener> listener, fw_update_options_t options = {}) {
    options.asynchronous = true;
    return update.update_firmware_from_bundle(std::move(bundle), std::make_shared<fw_update_options_t>(options),
                                              std::move(listener));
}

// The result the update's end was told with; the end is told once, on the device's own
// thread, so it is waited for. Empty when it is not told.
// The percents the progress told, one per progress event; -1 for one without a percent.
std::vector<int> told_percents(const testing::RecordingUpdateListener& listener) {
    std::vector<int> percents;
    for (const auto& e : listener.snapshot()) {
        if (e.kind == testing::RecordingUpdateListener::Progress) {
            percents.push_back(e.status.percent ? static_cast<int>(*e.status.percent) : -1);
        }
    }
    return percents;
}

std::optional<result_e> told_result(const testing::RecordingUpdateListener& listener) {
    if (!eventually([&] { return listener.count(testing::RecordingUpdateListener::Complete) == 1; })) {
        return std::nullopt;
    }
    return listener.snapshot().back().status.result;
}

struct capability_case_t {
    const char* name;
    std::uint16_t dfu_type;
    bool otau_known;
    std::uint16_t otau_status;
    component_type_e component;
    bool can_update;
    std::uint32_t mode;
    bool over_the_air;
    bool missing;
};

TEST(QtilFirmwareUpdate, CapabilitiesFollowTheDeviceAnswers) {
    const capability_case_t cases[] = {
        {"HID DFU and over the air", 2, true, 0, component_type_e::Firmware, true, 1, true, false},
        {"voice prompts in the background", 2, true, 0, component_type_e::VP_German, true, 2, true, false},
        // Without its upgrade interface the application upgrade does not count.
        {"application without its interface", 3, true, 0, component_type_e::Firmware, true, 2, true, false},
        {"over the air only", 4, true, 0, component_type_e::Firmware, true, 2, true, false},
        {"components missing", 4, true, 1, component_type_e::Firmware, false, 2, true, true},
        {"wired only", 3, false, 0, component_type_e::Firmware, true, 0, false, false},
        {"no method at all", 4, false, 0, component_type_e::Firmware, false, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = headset_profile();
        if (!c.otau_known) {
            profile.unknown.insert(upgrade_is_supported);
        }
        auto model = std::make_shared<QtilDeviceModel>(profile);
        model->dfu_type = c.dfu_type;
        model->over_the_air_status = c.otau_status;
        SimulatedQtilHid hid(model);
        Discovery d;
        d.source->plug(datagram_record(hid, 0x0190, "A"));
        auto device = start_and_find(d);
        ASSERT_TRUE(device);
        const auto caps = device->get_fwupdate_interface()->get_update_capabilities(c.component);
        EXPECT_EQ(caps.can_be_updated_now, c.can_update);
        EXPECT_EQ(caps.background_update_mode, c.mode);
        EXPECT_EQ(caps.over_the_air_flags[0] && caps.over_the_air_flags[1] && caps.over_the_air_flags[2], c.over_the_air);
        EXPECT_EQ(caps.temporarily_missing_components, c.missing);
        EXPECT_FALSE(caps.requires_usb_connection);
    }
}

// A headset behind its dongle without the over-the-air update must be plugged in; the
// update is refused before any method is chosen.
TEST(QtilFirmwareUpdate, HeadsetBehindItsDongleWithoutOverTheAirNeedsTheCable) {
    auto dongle = std::make_shared<QtilDeviceModel>(headset_profile(0x0189));
    auto profile = headset_profile();
    profile.unknown.insert(upgrade_is_supported);
    auto headset = std::make_shared<QtilDeviceModel>(profile);
    dongle->attach_nested(headset);
    SimulatedQtilHid hid(dongle);
    Discovery d;
    d.source->plug(datagram_record(hid, 0x0189, "B"));
    auto nested = start_and_find(d, device_connection_e::BluetoothViaDongle, "added");
    ASSERT_TRUE(nested);
    auto update = nested->get_fwupdate_interface();
    EXPECT_TRUE(update->get_update_capabilities(component_type_e::Firmware).requires_usb_connection);

    auto bundle = bundle_of(component_type_e::Firmware, std::vector<std::uint8_t>(200, 1));
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    EXPECT_EQ(update->update_firmware_from_bundle(bundle, std::make_shared<fw_update_options_t>(), listener),
              result_e::FirmwareUpdateRequiresPlugIn);
    EXPECT_TRUE(headset->compatibility_queries.empty());
}

struct refusal_case_t {
    const char* name;
    std::string version;
    std::uint16_t encryption;
    bool unencrypted_image;
    std::size_t image_size;
    std::uint16_t compatibility;
    result_e expected;
};

// The checks between the choice and the first write: each ends the update with its code
// before the upgrade service hears anything.
TEST(QtilFirmwareUpdate, ChecksBeforeTheTransfer) {
    const refusal_case_t cases[] = {
        {"two numbers", "2.0", 0, true, 200, 0, result_e::UnrecognizedFirmwareVersion},
        {"four numbers", "2.0.0.1", 0, true, 200, 0, result_e::UnrecognizedFirmwareVersion},
        {"unencrypted image, encrypted device", "2.0.0", 1, true, 200, 0, result_e::FirmwareEncryptionMismatch},
        {"encrypted image, plain device", "2.0.0", 0, false, 200, 0, result_e::FirmwareEncryptionMismatch},
        {"image too small for the check", "2.0.0", 0, true, 99, 0, result_e::FirmwareBundleInvalid},
        {"device rejects the firmware", "2.0.0", 0, true, 200, 1, result_e::DeviceRejectedFirmware},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<QtilDeviceModel>(headset_profile());
        model->dfu_type = 3;
        model->encryption_state = c.encryption;
        model->compatibility_status = c.compatibility;
        SimulatedQtilHid hid(model);
        QtilUpgradeService service;
        Discovery d;
        d.source->plug(datagram_record(hid, 0x0190, "C"));
        d.source->plug(upgrade_record(service, 0x0190, "C"));
        auto device = start_and_find(d);
        ASSERT_TRUE(device);
        std::vector<std::uint8_t> image(c.image_size, 0x5A);
        if (c.unencrypted_image && image.size() >= 100) {
            std::copy_n("Imag", 4, image.begin() + 96);
        }
        auto bundle = bundle_of(component_type_e::Firmware, image);
        bundle->version = c.version;
        auto listener = std::make_shared<testing::RecordingUpdateListener>();
        EXPECT_EQ(device->get_fwupdate_interface()->update_firmware_from_bundle(
                      bundle, std::make_shared<fw_update_options_t>(), listener),
                  c.expected);
        EXPECT_TRUE(service.device()->features_set().empty());
    }
}

// The application upgrade from the caller's request to the commit: the headset's upgrade
// service pulls the image, reboots into it (the device leaves the bus and comes back) and
// confirms the commit; the listener hears the start, the progress and the end.
TEST(QtilFirmwareUpdate, ApplicationUpgradeRunsToTheCommit) {
    auto model = std::make_shared<QtilDeviceModel>(headset_profile());
    model->dfu_type = 3;
    SimulatedQtilHid hid(model);
    QtilUpgradeService service;
    Discovery d;
    d.source->plug(datagram_record(hid, 0x0190, "E"));
    d.source->plug(upgrade_record(service, 0x0190, "E"));
    auto device = start_and_find(d);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();

    auto image = pattern(3000, 13);
    std::copy_n("Imag", 4, image.begin() + 96);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, bundle_of(component_type_e::Firmware, image), listener), result_e::Success);

    // The reboot into the new image: the device leaves and returns on the same port.
    eventually([&] { return service.reboots() != 0; });
    ASSERT_EQ(service.reboots(), 1);
    d.source->unplug("qtil-upgrade-E");
    d.source->unplug("qtil-E");
    d.source->plug(datagram_record(hid, 0x0190, "E"));
    d.source->plug(upgrade_record(service, 0x0190, "E"));
    update->wait_for_update();

    EXPECT_EQ(service.committed_image(), image);
    ASSERT_EQ(model->compatibility_queries.size(), 1u);
    EXPECT_EQ(model->compatibility_queries[0], (words_t{2, 0, 0, 2}));
    EXPECT_EQ(listener->count(testing::RecordingUpdateListener::Started), 1);
    EXPECT_GE(listener->count(testing::RecordingUpdateListener::Progress), 1);
    EXPECT_EQ(told_result(*listener), result_e::Success);
    EXPECT_FALSE(update->is_update_running());
}

// A headset found in its HID DFU recovery is written by DFU over its feature reports
// without any detection, then resets into its application and comes back.
TEST(QtilFirmwareUpdate, HeadsetInHidRecoveryIsWrittenByDfu) {
    constexpr std::uint16_t recovery_pid = 0xFF81;
    auto model = std::make_shared<QtilDeviceModel>(headset_profile(recovery_pid));
    SimulatedQtilHid hid(model);
    SimulatedHidDfu dfu(63);
    Discovery d({}, quick_dfu());
    d.source->plug(datagram_record(hid, recovery_pid, "F"));
    d.source->plug(hid_dfu_record(dfu, recovery_pid, "F"));
    auto device = start_and_find(d, device_connection_e::USB, "components", 1);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();
    const auto caps = update->get_update_capabilities(component_type_e::Firmware);
    EXPECT_TRUE(caps.can_be_updated_now);
    EXPECT_TRUE(caps.recovery_mode_update);

    const auto data = pattern(700, 3);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::Firmware, data, recovery_pid), listener),
              result_e::Success);

    ASSERT_TRUE(eventually([&] { return dfu.device->unplugged(); }));
    d.source->unplug("qtil-dfu-F");
    d.source->unplug("qtil-F");
    d.source->plug(datagram_record(hid, recovery_pid, "F"));
    update->wait_for_update();

    EXPECT_EQ(dfu.image, data);
    EXPECT_EQ(dfu.resets, 1);
    EXPECT_TRUE(model->compatibility_queries.empty());
    EXPECT_EQ(told_result(*listener), result_e::Success);
}

// A headset running its application is sent into its HID DFU mode, comes back with its
// recovery product id, is written by DFU over its feature reports, resets and comes back
// as itself. The claim of its upgrade engine ends with the application, unreleased.
TEST(QtilFirmwareUpdate, ApplicationEntersHidDfuAndReturnsWithItsRecoveryId) {
    constexpr std::uint16_t pid = 0x0190;
    constexpr std::uint16_t recovery_pid = 0x8190;
    auto model = std::make_shared<QtilDeviceModel>(headset_profile(pid));
    model->dfu_type = 2;
    SimulatedQtilHid hid(model);
    SimulatedHidDfu dfu(63);
    // Before the discovery: the returned device's transport outlives the device.
    std::optional<SimulatedQtilHid> back;
    Discovery d({}, quick_dfu());
    d.source->plug(datagram_record(hid, pid, "G"));
    auto device = start_and_find(d);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();

    const auto data = pattern(1000, 7);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::Firmware, data, recovery_pid), listener),
              result_e::Success);

    // Into DFU mode: the application leaves, the DFU interface arrives on the same port.
    ASSERT_TRUE(eventually([&] { return model->dfu_entries() == 1 && hid.device().unplugged(); }));
    d.source->unplug("qtil-G");
    d.source->plug(hid_dfu_record(dfu, recovery_pid, "G"));
    // Out of it: the reset, then the application returns.
    ASSERT_TRUE(eventually([&] { return dfu.device->unplugged() && device->is_reboot_requested(); }));
    d.source->unplug("qtil-dfu-G");
    back.emplace(model);
    d.source->plug(datagram_record(*back, pid, "G"));
    update->wait_for_update();

    EXPECT_EQ(dfu.image, data);
    EXPECT_EQ(dfu.resets, 1);
    ASSERT_EQ(model->compatibility_queries.size(), 1u);
    EXPECT_EQ(model->compatibility_queries[0], (words_t{2, 0, 0, 3}));
    EXPECT_EQ(model->claims_seen(), (std::vector<std::uint32_t>{0x0130}));
    EXPECT_TRUE(model->releases_seen().empty());
    EXPECT_EQ(told_result(*listener), result_e::Success);
    EXPECT_EQ(device->get_device_state(), device_state_e::Normal);
    EXPECT_FALSE(update->is_update_running());
}

// A headset whose application refuses to enter DFU mode ends the update with 1113 before
// any wait, its claim released and the device out of maintenance.
TEST(QtilFirmwareUpdate, RefusedDfuEntryEndsTheUpdateAtOnce) {
    auto model = std::make_shared<QtilDeviceModel>(headset_profile());
    model->dfu_type = 2;
    model->enter_dfu_status = 2;
    SimulatedQtilHid hid(model);
    Discovery d;
    d.source->plug(datagram_record(hid, 0x0190, "H"));
    auto device = start_and_find(d);
    ASSERT_TRUE(device);
    auto bundle = dfu_bundle(component_type_e::Firmware, pattern(100, 1), 0x8190);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    EXPECT_EQ(device->get_fwupdate_interface()->update_firmware_from_bundle(
                  bundle, std::make_shared<fw_update_options_t>(), listener),
              result_e::DeviceCannotEnterDFUMode);
    EXPECT_EQ(model->dfu_entries(), 0);
    EXPECT_FALSE(hid.device().unplugged());
    EXPECT_FALSE(device->is_reboot_requested());
    EXPECT_NE(device->get_device_state(), device_state_e::Maintenance);
}

// A headset found in its legacy DFU mode is written through the USB firmware-update
// driver's DFU interface without any detection, resets and returns as its application.
TEST(QtilFirmwareUpdate, HeadsetInLegacyDfuModeIsWrittenThroughTheUsbDriver) {
    auto dfu = platform::sim::VirtualDfuDevice::create({.transfer_size = 128});
    // Before the discovery: the returned device's transport outlives the device.
    auto model = std::make_shared<QtilDeviceModel>(headset_profile());
    std::optional<SimulatedQtilHid> hid;
    Discovery d({}, quick_dfu());
    d.source->plug(usb_dfu_record(dfu, "L"));
    auto device = start_and_find(d, device_connection_e::USB, "components", 1);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();
    EXPECT_TRUE(update->get_update_capabilities(component_type_e::FirmwareLegacy).legacy_dfu_update);
    EXPECT_THROW(update->get_update_capabilities(component_type_e::Firmware), dci_exception);

    const auto data = pattern(1000, 5);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::FirmwareLegacy, data, 0xFFFF), listener),
              result_e::Success);

    ASSERT_TRUE(eventually([&] { return dfu->manifested() && dfu->resets() == 1 && device->is_reboot_requested(); }));
    d.source->unplug("qtil-legacy-L");
    hid.emplace(model);
    d.source->plug(datagram_record(*hid, 0x0190, "L"));
    update->wait_for_update();

    EXPECT_EQ(dfu->image(), data);
    EXPECT_EQ(told_result(*listener), result_e::Success);
    // Every stage of the road tells a real percent, rising to the whole image.
    const auto percents = told_percents(*listener);
    ASSERT_FALSE(percents.empty());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << ::testing::PrintToString(percents);
    EXPECT_GE(percents.front(), 0) << ::testing::PrintToString(percents);
    EXPECT_LE(percents.back(), 100) << ::testing::PrintToString(percents);
}

// A headset whose application names legacy DFU as its method is sent into DFU mode,
// comes back as the legacy DFU product, is written through the USB driver and returns.
TEST(QtilFirmwareUpdate, ApplicationEntersLegacyDfuAndReturnsAsTheLegacyProduct) {
    constexpr std::uint16_t pid = 0x0190;
    auto model = std::make_shared<QtilDeviceModel>(headset_profile(pid));
    model->dfu_type = 1;
    SimulatedQtilHid hid(model);
    auto dfu = platform::sim::VirtualDfuDevice::create({.transfer_size = 256});
    // Before the discovery: the returned device's transport outlives the device.
    std::optional<SimulatedQtilHid> back;
    Discovery d({}, quick_dfu());
    d.source->plug(datagram_record(hid, pid, "M"));
    auto device = start_and_find(d);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();

    const auto data = pattern(1500, 11);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::FirmwareLegacy, data, 0xFFFF), listener),
              result_e::Success);

    ASSERT_TRUE(eventually([&] { return model->dfu_entries() == 1 && hid.device().unplugged(); }));
    d.source->unplug("qtil-M");
    d.source->plug(usb_dfu_record(dfu, "M"));
    ASSERT_TRUE(eventually([&] { return dfu->manifested() && dfu->resets() == 1 && device->is_reboot_requested(); }));
    d.source->unplug("qtil-legacy-M");
    back.emplace(model);
    d.source->plug(datagram_record(*back, pid, "M"));
    update->wait_for_update();

    EXPECT_EQ(dfu->image(), data);
    ASSERT_EQ(model->compatibility_queries.size(), 1u);
    EXPECT_EQ(model->compatibility_queries[0], (words_t{2, 0, 0, 1}));
    EXPECT_EQ(model->claims_seen(), (std::vector<std::uint32_t>{0x0330}));
    EXPECT_TRUE(model->releases_seen().empty());
    EXPECT_EQ(told_result(*listener), result_e::Success);
    EXPECT_EQ(device->get_product_id(), pid);
}

// A DFU procedure that makes the device reboot in its middle (the device answers in its
// application state and is detached into DFU mode) goes on over a new transport of the
// same kind once the device is back.
TEST(QtilFirmwareUpdate, RebootInTheMiddleOfDfuContinuesOverANewTransport) {
    auto dfu = platform::sim::VirtualDfuDevice::create({.transfer_size = 128, .start_in_app_mode = true});
    // Before the discovery: the returned device's transport outlives the device.
    auto model = std::make_shared<QtilDeviceModel>(headset_profile());
    std::optional<SimulatedQtilHid> hid;
    Discovery d({}, quick_dfu());
    d.source->plug(usb_dfu_record(dfu, "N"));
    auto device = start_and_find(d, device_connection_e::USB, "components", 1);
    ASSERT_TRUE(device);
    auto update = device->get_fwupdate_interface();

    const auto data = pattern(700, 9);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::FirmwareLegacy, data, 0xFFFF), listener),
              result_e::Success);

    // Detached: the device re-enumerates in DFU mode.
    ASSERT_TRUE(eventually([&] { return dfu->resets() == 1 && device->is_reboot_requested(); }));
    EXPECT_TRUE(dfu->image().empty());
    d.source->unplug("qtil-legacy-N");
    d.source->plug(usb_dfu_record(dfu, "N"));
    ASSERT_TRUE(eventually([&] { return dfu->manifested() && dfu->resets() == 2 && device->is_reboot_requested(); }));
    d.source->unplug("qtil-legacy-N");
    hid.emplace(model);
    d.source->plug(datagram_record(*hid, 0x0190, "N"));
    update->wait_for_update();

    EXPECT_EQ(dfu->image(), data);
    EXPECT_EQ(told_result(*listener), result_e::Success);
}

// A dongle about to reboot into DFU mode first lets the running update of the headset
// behind it end, then stops its nested enumeration.
TEST(QtilFirmwareUpdate, DongleWaitsForTheRunningUpdateOfItsHeadset) {
    constexpr std::uint16_t dongle_pid = 0x0189;
    auto dongle = std::make_shared<QtilDeviceModel>(headset_profile(dongle_pid));
    dongle->dfu_type = 2;
    auto headset = std::make_shared<QtilDeviceModel>(headset_profile());
    headset->dfu_type = 4;
    dongle->attach_nested(headset);
    SimulatedQtilHid hid(dongle);
    SimulatedHidDfu dfu(63);
    // Before the discovery: the returned device's transport outlives the device.
    std::optional<SimulatedQtilHid> back;
    Discovery d({}, quick_dfu());
    d.source->plug(datagram_record(hid, dongle_pid, "W"));
    auto nested = start_and_find(d, device_connection_e::BluetoothViaDongle, "added");
    auto parent = find_qtil(d, device_connection_e::USB);
    ASSERT_TRUE(nested && parent);

    // The headset's update over the air, activated later by the application.
    const auto image = pattern(2 * 1024 * 1024, 3);
    auto headset_listener = std::make_shared<testing::RecordingUpdateListener>();
    fw_update_options_t headset_options;
    headset_options.feature_values = {
        {fw_update_feature_e::BackgroundUpdate, fw_update_value_e::PerformBackgroundUpdate},
        {fw_update_feature_e::WhenToActivate, fw_update_value_e::ActivateManually}};
    auto headset_update = nested->get_fwupdate_interface();
    ASSERT_EQ(start_in_background(*headset_update, bundle_of(component_type_e::Firmware, image), headset_listener,
                                  headset_options),
              result_e::Success);
    ASSERT_TRUE(eventually([&] { return headset->data_blocks() >= 5; }));

    auto update = parent->get_fwupdate_interface();
    const auto data = pattern(300, 7);
    auto listener = std::make_shared<testing::RecordingUpdateListener>();
    ASSERT_EQ(start_in_background(*update, dfu_bundle(component_type_e::Firmware, data, 0x8189), listener),
              result_e::Success);

    ASSERT_TRUE(eventually([&] { return dongle->dfu_entries() == 1 && hid.device().unplugged(); }, std::chrono::seconds(120)));
    // By the time the dongle left, the headset had received its whole image.
    EXPECT_FALSE(headset_update->is_update_running());
    const auto partitions = headset->partitions();
    ASSERT_EQ(partitions.size(), 1u);
    EXPECT_EQ(partitions[0].received, image.size());
    ASSERT_EQ(headset_listener->count(testing::RecordingUpdateListener::Complete), 1);
    EXPECT_EQ(headset_listener->snapshot().back().status.result, result_e::Success);
    EXPECT_EQ(headset->claims_seen(), (std::vector<std::uint32_t>{0x10430}));

    d.source->unplug("qtil-W");
    d.source->plug(hid_dfu_record(dfu, 0x8189, "W"));
    ASSERT_TRUE(eventually([&] { return dfu.device->unplugged() && parent->is_reboot_requested(); }));
    d.source->unplug("qtil-dfu-W");
    dongle->detach_nested();
    back.emplace(dongle);
    d.source->plug(datagram_record(*back, dongle_pid, "W"));
    update->wait_for_update();
    EXPECT_EQ(dfu.image, data);
    EXPECT_EQ(told_result(*listener), result_e::Success);
}

struct pairing_case_t {
    const char* name;
    std::uint16_t usage_mode;
    result_e expected;
};

// A headset behind its dongle that is slow to come back after its activation: in shared
// mode it is given the pairing wait and completes; otherwise the activation wait ends it.
TEST(QtilFirmwareUpdate, HeadsetInSharedModeIsGivenTimeToPairAgain) {
    const pairing_case_t cases[] = {{"shared", 1, result_e::Success}, {"personal", 0, result_e::DeviceDidNotReturn}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dongle = std::make_shared<QtilDeviceModel>(headset_profile(0x0189));
        auto headset = std::make_shared<QtilDeviceModel>(headset_profile());
        headset->dfu_type = 4;
        // Shared mode counts when the headset or its dongle reports it.
        headset->set_setting({6, 36}, c.usage_mode);
        dongle->set_setting({6, 36}, c.usage_mode);
        dongle->attach_nested(headset);
        SimulatedQtilHid hid(dongle);
        qtil_update_timing_t timing;
        timing.activation_wait = std::chrono::milliseconds(300);
        timing.pairing_wait = std::chrono::milliseconds(20000);
        timing.retry_pause = [](std::chrono::milliseconds) {};
        Discovery d({}, qtil_made_with(timing));
        d.source->plug(datagram_record(hid, 0x0189, "Z"));
        auto nested = start_and_find(d, device_connection_e::BluetoothViaDongle, "added");
        ASSERT_TRUE(nested);
        auto update = nested->get_fwupdate_interface();

        auto listener = std::make_shared<testing::RecordingUpdateListener>();
        ASSERT_EQ(start_in_background(*update, bundle_of(component_type_e::Firmware, pattern(800, 5)), listener),
                  result_e::Success);
        ASSERT_TRUE(eventually([&] { return headset->reboots() == 1; }));
        // Back only once the update waits for the pairing (or has given up).
        const auto waiting_for_pairing = [&] {
            for (const auto& e : listener->snapshot()) {
                if (e.status.stage == fw_update_stage_e::ReestablishingPairing) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(eventually([&] {
            return waiting_for_pairing() || listener->count(testing::RecordingUpdateListener::Complete) == 1;
        }));
        dongle->attach_nested(headset);
        update->wait_for_update();
        EXPECT_EQ(told_result(*listener), c.expected);
        EXPECT_EQ(waiting_for_pairing(), c.expected == result_e::Success);
    }
}

}  // namespace
}  // namespace ulvor::dci::test
