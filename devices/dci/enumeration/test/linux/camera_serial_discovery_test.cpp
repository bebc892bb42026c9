// Cameras and serial ports through the udev source under umockdev: a camera's capture
// node is one record (its metadata node none) unless video is disabled, it arrives and
// leaves through uevents, it belongs to one device with the camera's HID interface, and
// its settings are tried three times before the record gives up. A serial port gets a
// record by path but is not watched.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>

#include "dci/camera/camera_factory_rows.h"
#include "camera_testbed.h"
#include "dci/common/errors.h"
#include "dci/common/video_settings.h"
#include "dci/enumeration/udev_interface_enumerator.h"
#include "dci/io/raw_device_io.h"
#include "discovery_fixture.h"
#include "recording_logger.h"
#include "dci/registry/device_registry.h"
#include "platform/sim/umockdev_node.h"

namespace ulvor::dci::test {
namespace {

using platform::udev::test::MockUsbTestbed;

// Prefixes the path with "usb:" and lower-cases the whole of it, so "/sys/devices/A/ttyUSB0" gives
// "usb:/sys/devices/a/ttyusb0". Expected ids have to pass through here, since node names such as
// ttyUSB0 contain capitals. The lambda takes an unsigned char because std::tolower is undefined
// for negative values.
std::string id_of(const std::string& syspath) {
    std::string id = "usb:" + syspath;
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return std::tolower(c); });
    return id;
}

// Keeps every record and removal a source reports.
class RecordingSourceListener : public OsInterfaceListener {
public:
    // May run on another thread than the waiting test, hence the lock and the notification.
    void interface_added(std::unique_ptr<os_interface_t> iface) override {
        std::lock_guard lock(mutex_);
        // The id is read before the record is moved from, as iface is null after the move.
        ids_.push_back(iface->id());
        records_.push_back(std::move(iface));
        changed_.notify_all();
    }
    void interface_removed(const std::string& id) override {
        std::lock_guard lock(mutex_);
        removed_.push_back(id);
        changed_.notify_all();
    }
    void enumerator_removed(const std::string&) override {}
    void os_notification(const os_notification_t&) override {}

    // Returns a copy, so a test can walk the list without the lock while further reports come in.
    std::vector<std::string> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }
    // Searches everything reported so far, so an id that arrived before the call succeeds at once.
    // Nothing is consumed: a second wait for the same id succeeds too.
    bool wait_added(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait([&] { return contains(ids_, id); }, limit);
    }
    bool wait_removed(const std::string& id, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return wait([&] { return contains(removed_, id); }, limit);
    }

private:
    // Takes no lock itself. It is called from the wait predicates, which run with mutex_ held.
    static bool contains(const std::vector<std::string>& v, const std::string& id) {
        return std::find(v.begin(), v.end(), id) != v.end();
    }
    // The predicate is checked before the first sleep and again after each wake-up, with the lock
    // held each time. On timeout the result is the predicate's last value, so a report that lands
    // just at the limit still counts.
    template <typename P>
    bool wait(P predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, predicate);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> ids_;
    std::vector<std::string> removed_;
    // Owns the reported records, keeping them alive as long as the listener, also after their
    // removal has been reported.
    std::vector<std::unique_ptr<os_interface_t>> records_;
};

class CameraSerialDiscovery : public ::testing::Test {
protected:
    // Each test gets its own mock tree. It is a fixture member, so it outlives the sources, which
    // are locals of the test bodies.
    void SetUp() override {
        testbed_ = std::make_unique<MockUsbTestbed>();
    }

    static DeviceEnumerator::configuration_t video_disabled() {
        DeviceEnumerator::configuration_t c;
        c.disable_video = 1;
        return c;
    }

    std::unique_ptr<MockUsbTestbed> testbed_;

    // True once the source reported the node's `action`. An "add" was sent as the node was
    // made; any other action is sent here.
    bool announced(RecordingSourceListener& listener, const std::string& syspath, const char* action) {
        // Compared as a std::string, because == on two char pointers would compare addresses.
        const bool add = std::string(action) == "add";
        const auto seen = [&] {
            // Any action but "add" waits for a removal, so "remove" is the other action that makes
            // sense here. Each wait lasts at most three seconds, shorter than the listener's
            // default of ten.
            return add ? listener.wait_added(id_of(syspath), std::chrono::seconds(3))
                       : listener.wait_removed(id_of(syspath), std::chrono::seconds(3));
        };
        const auto send = [&] { testbed_->uevent(syspath, action); };
        if (!add) send();
        return platform::sim::seen_or_sent_again(seen, send);
    }
};

struct enumeration_case_t {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char* name;
    bool disable_video;
};

class CameraEnumeration : public CameraSerialDiscovery, public ::testing::WithParamInterface<enumeration_case_t> {};

TEST_P(CameraEnumeration, TheCaptureNodeIsTheCamerasOneRecordUnlessVideoIsDisabled) {
    const auto camera = add_camera(*testbed_, "2-1", 0);
    // The adapter is there to be left out: neither expected list has its id, so a listing that
    // included serial ports would fail.
    add_serial_adapter(*testbed_, "2-2", "ttyUSB0");
    DeviceEnumerator::configuration_t configuration;
    configuration.disable_video = GetParam().disable_video ? 1 : 0;
    UdevInterfaceEnumerator source(configuration, open_v4l2_camera_settings);
    auto listener = std::make_shared<RecordingSourceListener>();
    source.enumerate_once(listener);
    // The comparison below is of whole vectors, so order counts: the hidraw record comes first,
    // then the capture node. An extra record, such as one for the metadata node, fails it too.
    std::vector<std::string> expected{id_of(camera.hidraw)};
    if (!GetParam().disable_video) {
        expected.push_back(id_of(camera.capture));
    }
    EXPECT_EQ(listener->ids(), expected);
}

INSTANTIATE_TEST_SUITE_P(Table, CameraEnumeration,
                         ::testing::Values(enumeration_case_t{"video", false}, enumeration_case_t{"no_video", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraSerialDiscovery, TheCameraAndItsHidInterfaceAreOneDevice) {
    const auto camera = add_camera(*testbed_, "2-1", 0);
    // A second device on another port, as the counterexample for is_same_device.
    const auto headset = testbed_->add_headset("1-3", "1395", "002d", "A1B2C3D4E5F6G7H8", "hidraw5");
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    auto video = source.create_interface_by_path(camera.capture);
    auto hid = source.create_interface_by_path(camera.hidraw);
    auto other = source.create_interface_by_path(headset.hidraw);
    ASSERT_TRUE(video && hid && other);
    EXPECT_NE(dynamic_cast<video_interface_t*>(video.get()), nullptr);
    // Asked in both directions, as the video record and the HID record are different kinds of
    // interface and each has to recognise the other.
    EXPECT_TRUE(video->is_same_device(*hid));
    EXPECT_TRUE(hid->is_same_device(*video));
    EXPECT_FALSE(video->is_same_device(*other));
    EXPECT_EQ(video->id(), id_of(camera.capture));
    EXPECT_EQ(video->port_path(), "2-1");
    // The description keeps the path's own case, unlike the id.
    EXPECT_EQ(video->description(), "/dev/video0 (" + camera.capture + ")");
    const auto& id = video->query_hardware_id();
    EXPECT_EQ(id.vendor_id, 0x1395);
    EXPECT_EQ(id.product_id, 0x0600);
    EXPECT_EQ(id.serial_number, "C0FFEE0123456789");
    EXPECT_EQ(source.create_interface_by_path(camera.metadata), nullptr);

    std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
    sources.push_back(std::make_unique<UdevInterfaceEnumerator>(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings));
    auto e = std::make_shared<CDeviceEnumerator>(DeviceEnumerator::configuration_t{}, std::move(sources),
                                                 make_device_factory());
    const auto devices = e->enumerate_devices(std::make_shared<AcceptAll>());
    // Two devices, although the camera alone has two interfaces with records: its capture and
    // hidraw nodes are merged into one, and the headset is the other.
    ASSERT_EQ(devices.size(), 2u);
    // Looked up by port, so the test does not depend on the order of the devices.
    const auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d->port_path() == "2-1"; });
    ASSERT_NE(it, devices.end());
    EXPECT_EQ((*it)->get_device_family(), device_family_e::Xandrel);
    e->shutdown_devices();
}

TEST_F(CameraSerialDiscovery, ACamerasArrivalAndRemovalAreFollowed) {
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    auto listener = std::make_shared<RecordingSourceListener>();
    source.start(listener);
    // Added after the source has started, so that it arrives through uevents and not as something
    // already present.
    const auto camera = add_camera(*testbed_, "2-4", 2);
    ASSERT_TRUE(announced(*listener, camera.capture, "add"));
    // The hidraw event follows those of the video nodes, so once it is seen the metadata node's
    // turn has passed and its count of zero below means something.
    ASSERT_TRUE(announced(*listener, camera.hidraw, "add"));
    EXPECT_TRUE(announced(*listener, camera.capture, "remove"));
    source.stop();
    const auto ids = listener->ids();
    // Exactly one, so an "add" that is sent again must not give a second record.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id_of(camera.capture)), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), id_of(camera.metadata)), 0);
}

TEST_F(CameraSerialDiscovery, WithVideoDisabledAnArrivingCameraIsNotReported) {
    UdevInterfaceEnumerator source(video_disabled(), open_v4l2_camera_settings);
    auto listener = std::make_shared<RecordingSourceListener>();
    source.start(listener);
    const auto camera = add_camera(*testbed_, "2-5", 3);
    // The hidraw node's uevent comes after the video nodes'.
    ASSERT_TRUE(announced(*listener, camera.hidraw, "add"));
    source.stop();
    // Equality with a one-element list rules out the capture node, the metadata node and a
    // repeated hidraw record at once.
    EXPECT_EQ(listener->ids(), std::vector<std::string>{id_of(camera.hidraw)});
}

TEST_F(CameraSerialDiscovery, ASerialPortGetsARecordByPath) {
    const auto tty = add_serial_adapter(*testbed_, "3-1", "ttyUSB0");
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    auto record = source.create_interface_by_path(tty);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id(), id_of(tty));
    EXPECT_EQ(record->port_path(), "3-1");
    EXPECT_EQ(record->query_hardware_id().product_id, 0x0076);
    auto* com = dynamic_cast<com_interface_t*>(record.get());
    ASSERT_NE(com, nullptr);
    // The mock tree has no such node in /dev: the serial I/O cannot open it.
    EXPECT_THROW(com->create_com_io(64), dci_system_error);

    // Gone: the identity stays as it was, and the record says why it could not refresh it.
    testbed_->remove(tty);
    // Installed after the removal, so the single error counted below comes from the query that
    // follows.
    ScopedRecordingLogger log;
    EXPECT_EQ(record->query_hardware_id().product_id, 0x0076);
    // Stops the test here if nothing was logged, as back() on an empty list would be undefined.
    ASSERT_EQ(log->count(Logger::warning_level_e::Error), 1u);
    EXPECT_NE(log->lines().back().text.find(
                  "NonHIDDeviceInterface::query_hardware_id_from_hub: failed to retrieve information about the USB "
                  "interface, res="),
              std::string::npos);
}

TEST_F(CameraSerialDiscovery, ACameraThatCannotBeOpenedGivesNoSettingsAfterThreeAttempts) {
    ScopedRecordingLogger log;
    const auto camera = add_camera(*testbed_, "2-1", 0);
    UdevInterfaceEnumerator source(DeviceEnumerator::configuration_t{}, open_v4l2_camera_settings);
    auto record = source.create_interface_by_path(camera.capture);
    ASSERT_TRUE(record);
    // A cast to a reference throws std::bad_cast if the record is of another type, so no null
    // check is needed.
    auto& video = dynamic_cast<VideoInterface&>(*record);
    std::vector<std::chrono::milliseconds> pauses;
    // Replaces the real pause with a recording one: the test sees the lengths asked for without
    // spending the 300 ms.
    video.sleep = [&](std::chrono::milliseconds d) { pauses.push_back(d); };
    EXPECT_EQ(video.create_settings(), nullptr);
    // Three elements of 100 ms each: as many pauses as attempts, not one fewer.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(3, std::chrono::milliseconds(100)));
    std::vector<std::string> errors;
    for (const auto& l : log->lines()) {
        // Filters by level and method name, so errors logged by other code during the attempts do
        // not upset the count.
        if (l.level == Logger::warning_level_e::Error && l.text.find("VideoInterface::create_settings") != std::string::npos) {
            errors.push_back(l.text);
        }
    }
    // Must hold before the loop, which indexes the list without a check of its own.
    ASSERT_EQ(errors.size(), 3u);
    for (int attempt = 1; attempt <= 3; ++attempt) {
        // Attempts are counted from 1 and the list from 0: attempt 1 reads errors[0], which must
        // contain "Retry:[1] ", and attempt 3 reads errors[2]. This checks the order of the lines
        // as well as their number.
        const auto& text = errors[static_cast<std::size_t>(attempt - 1)];
        EXPECT_NE(text.find("camera I/O could not be created due to 'dci_system_error exception: 'PDeviceIO could not "
                            "CreateFile'"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find("Retry:[" + std::to_string(attempt) + "] "), std::string::npos) << text;
    }
}

}  // namespace

}  // namespace ulvor::dci::test
