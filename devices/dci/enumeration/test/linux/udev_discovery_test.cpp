// Discovery through the code users run, against umockdev's mock sysfs: a headset present
// at start becomes a device with its USB identity and HID usage, one that arrives later
// is added, and its removal uevent removes it. Runs under umockdev-wrapper.

#include <gtest/gtest.h>

#include "dci/camera/camera_factory_rows.h"
#include "discovery_fixture.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "mock_usb_testbed.h"
#include "recording_logger.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {
namespace {

using platform::udev::test::MockUsbTestbed;

// Gives each test its own mock USB tree and its own listener, as GoogleTest builds a new fixture
// per test. Tests decide whether devices are added before the enumerator is made, to be found
// present, or afterwards, to arrive.
class UdevDiscovery : public ::testing::Test {
protected:
    void SetUp() override {
        testbed_ = std::make_unique<MockUsbTestbed>();
    }

    // Puts the real udev source and the real device factory together. The listener is added before
    // the enumerator is handed out, so no event of its start is missed.
    std::shared_ptr<CDeviceEnumerator> make_enumerator() {
        std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
        sources.push_back(std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
        auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                     make_device_factory());
        e->add_listener(listener_);
        return e;
    }

    std::unique_ptr<MockUsbTestbed> testbed_;
    std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
};

TEST_F(UdevDiscovery, APresentHeadsetBecomesADeviceWithItsUsbIdentity) {
    testbed_->add_headset("1-3", "1395", "002d", "A1B2C3D4E5F6G7H8");
    auto e = make_enumerator();
    // A single pass without tracking: the devices come back as the result, and there is no event
    // to wait for.
    const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
    ASSERT_EQ(devices.size(), 1u);
    auto d = devices.front();
    // The mock tree holds the ids as hex text, so "1395" must come out as 0x1395 and not as
    // decimal 1395.
    EXPECT_EQ(d->get_vendor_id(), 0x1395);
    EXPECT_EQ(d->get_product_id(), 0x002D);
    EXPECT_EQ(d->get_product_name(), "Headset 70");
    EXPECT_EQ(d->get_usb_serial_number(), "A1B2C3D4E5F6G7H8");
    EXPECT_EQ(d->port_path(), "1-3");
    // Page 0x0B is the HID telephony page and usage 5 its headset, which is what the next check
    // goes by.
    EXPECT_EQ(d->get_hid_usages(), (std::list<usage_t>{{0x000B, 0x0005}}));
    EXPECT_TRUE(d->has_telephony_headset_usage());
    e->shutdown_devices();
}

TEST_F(UdevDiscovery, ArrivalAndRemovalAreFollowed) {
    auto e = make_enumerator();
    e->start_device_tracking(std::make_shared<AcceptAll>());
    // The headset may be added only after this. Added earlier, it could be found by the first scan
    // and the arrival would go untested.
    ASSERT_TRUE(listener_->wait_for("started"));
    const auto h = testbed_->add_headset("1-5", "1395", "002d", "");
    ASSERT_TRUE(listener_->wait_for("components"));
    ASSERT_EQ(e->get_devices().size(), 1u);
    EXPECT_EQ(e->get_devices()[0]->port_path(), "1-5");
    // The uevent of the hidraw node alone is enough to remove the device; none is sent for its USB
    // parent.
    testbed_->uevent(h.hidraw, "remove");
    ASSERT_TRUE(listener_->wait_for("removed"));
    EXPECT_TRUE(e->get_devices().empty());
    // Tracking ends before the devices are shut down, so no device can be added in between.
    e->stop_device_tracking();
    e->shutdown_devices();
}

TEST_F(UdevDiscovery, ADeviceInUpdateModeIsFoundByItsFirmwareUpdateInterface) {
    const auto dfu = testbed_->add_dfu_device("1-7", "1395", "802d");
    // Named hidraw1 explicitly; its product id 0x002D also tells it apart from the device in
    // update mode, 0x802D.
    testbed_->add_headset("1-8", "1395", "002d", "A1B2C3D4E5F6G7H8", "hidraw1");
    auto e = make_enumerator();
    const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
    ASSERT_EQ(devices.size(), 2u);
    // The order counts: the device on port 1-7 is expected ahead of the headset on 1-8.
    EXPECT_EQ(devices.front()->get_product_id(), 0x802D);
    EXPECT_EQ(devices.front()->get_device_family(), device_family_e::Qtil);
    EXPECT_EQ(devices.front()->port_path(), "1-7");
    e->shutdown_devices();
}

TEST_F(UdevDiscovery, AnEmptySerialIsAnErrorOnlyForTheMakersDevices) {
    struct serial_case_t {
        const char* vendor;
        std::size_t errors;
    };
    const serial_case_t cases[] = {{"1395", 1}, {"0b0e", 0}};
    for (const auto& c : cases) {
        // Lets go of the old testbed first. Assigning alone would build the new one while the old
        // still exists.
        testbed_.reset();
        testbed_ = std::make_unique<MockUsbTestbed>();
        const auto headset = testbed_->add_headset("1-3", c.vendor, "002d", "");
        UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
        auto record = source.create_interface_by_path(headset.hidraw);
        ASSERT_NE(record, nullptr);
        // Installed after the record was made, so the count covers the messages of the identity
        // query alone.
        ScopedRecordingLogger log;
        EXPECT_EQ(record->query_hardware_id().serial_number, "");
        EXPECT_EQ(log->count(Logger::warning_level_e::Error), c.errors) << c.vendor;
    }
}

TEST_F(UdevDiscovery, ANodeThatIsGoneGivesOneErrorAndNoRecord) {
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    ScopedRecordingLogger log;
    // Nothing was added to the testbed in this test, so the path names a node that does not exist.
    EXPECT_EQ(source.create_interface_by_path("/sys/devices/pci0000:00/usb1/1-9/1-9:1.3/hidraw/hidraw9"), nullptr);
    ASSERT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    for (const auto& line : log->lines()) {
        // Other levels may be logged too. The count above makes sure that exactly one line is
        // examined here.
        if (line.level == Logger::warning_level_e::Error) {
            EXPECT_NE(line.text.find("(hid_device) due to invalid device instance id"), std::string::npos);
        }
    }
}

TEST_F(UdevDiscovery, ARecordWhoseDeviceIsGoneKeepsItsIdentityAndSaysWhy) {
    const auto headset = testbed_->add_headset("1-3", "1395", "002d", "A1B2C3D4E5F6G7H8");
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    auto record = source.create_interface_by_path(headset.hidraw);
    ASSERT_NE(record, nullptr);
    // This first query has to run while the headset is present: the identity read now is the one
    // expected back after the removal.
    ASSERT_EQ(record->query_hardware_id().serial_number, "A1B2C3D4E5F6G7H8");
    testbed_->remove(headset.usb);
    // Starts recording after the removal, so the single error belongs to the second query.
    ScopedRecordingLogger log;
    // A failed read does not empty the identity; the earlier serial number is still returned and
    // the failure shows in the log alone.
    EXPECT_EQ(record->query_hardware_id().serial_number, "A1B2C3D4E5F6G7H8");
    ASSERT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    EXPECT_NE(log->lines().back().text.find("HIDDeviceInterface::query_hardware_id_from_hid: HidD_GetAttributes failed"),
              std::string::npos);
}

}  // namespace
}  // namespace ulvor::dci::test
