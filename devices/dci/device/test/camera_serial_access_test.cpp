// A device finds its serial port and its camera settings among its interfaces with the
// same search as its other interfaces: interfaces of other kinds are passed over, the
// first interface of the kind that builds its object wins, a camera that does not open yet
// is asked again on a later pass, and a device without one gives up after 31 passes.

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/common/video_settings.h"
#include "dci/device/cdevice.h"
#include "dci/io/raw_device_io.h"
#include "fake_raw_io.h"
#include "recording_logger.h"
#include "searching_device.h"

namespace ulvor::dci::test {
namespace {

class FakeVideoSettings : public IVideoSettings {
public:
    // The tag tells which interface built the object, so a test can check which one won the
    // search.
    explicit FakeVideoSettings(int tag) : tag(tag) {}
    result_e is_feature_supported(video_feature_e) override { return result_e::Success; }
    result_e get_feature_properties(video_feature_e, feature_properties_t&) override { return result_e::Success; }
    result_e set_setting(video_feature_e, const video_value_t&) override { return result_e::Success; }
    result_e get_setting(video_feature_e, video_value_t&) override { return result_e::Success; }
    int tag;
};

// One interface record of a kind the test picks: plain, serial or camera.
class FakeInterface : public os_interface_t, public com_interface_t, public video_interface_t {
public:
    // The record offers a serial port and a camera at once, so the same add() serves both
    // searches; the method a test calls on the device decides which side is used.
    hardware_id_t id_;
    const hardware_id_t& query_hardware_id() override { return id_; }
    const hardware_id_t& get_hardware_id() override { return id_; }
    std::string description() override { return "fake"; }
    std::string id() override { return "fake"; }
    bool is_same_device(os_interface_t&) override { return true; }
    bool is_monitored() override { return true; }
    std::unique_ptr<RawDeviceIO> create_com_io(unsigned read_length) override {
        // The length is handed on to the raw fake, where the test reads it back as the input
        // report length.
        return std::make_unique<FakeRaw>(read_length);
    }
    std::unique_ptr<IVideoSettings> create_settings() override {
        // Counted before the comparison, so empty_settings is the number of refusals: with 2, the
        // first and second call return null and the third returns settings.
        ++settings_asked;
        if (settings_asked <= empty_settings) {
            return nullptr;
        }
        return std::make_unique<FakeVideoSettings>(tag);
    }
    int tag = 0;
    int empty_settings = 0;
    int settings_asked = 0;
};

class PlainInterface : public os_interface_t {
public:
    hardware_id_t id_;
    const hardware_id_t& query_hardware_id() override { return id_; }
    const hardware_id_t& get_hardware_id() override { return id_; }
    std::string description() override { return "plain"; }
    std::string id() override { return "plain"; }
    bool is_same_device(os_interface_t&) override { return true; }
    bool is_monitored() override { return true; }
};

// The maker's camera.
class Camera : public SearchingDevice {
public:
    explicit Camera(std::weak_ptr<EnumerationDeviceInterface> e)
        : SearchingDevice(std::move(e), 0x0600, device_family_e::Xandrel) {}
};

struct Fixture {
    FakeInterface& add(int tag) {
        auto i = std::make_unique<FakeInterface>();
        i->tag = tag;
        // The reference stays good after the move, because the record itself does not change place
        // when its unique_ptr does. It lives as long as the enumerator keeps it.
        auto& ref = *i;
        e->interfaces.push_back(std::move(i));
        return ref;
    }
    // Declared before the device, whose initializer uses it. The device gets only a weak_ptr, so
    // the fixture keeps the enumerator alive.
    std::shared_ptr<SearchedInterfaces> e = std::make_shared<SearchedInterfaces>();
    std::shared_ptr<Camera> d = std::make_shared<Camera>(e);
};

TEST(CameraSerialAccess, TheSerialPortGetsTheReadLength) {
    Fixture f;
    // Placed first, so that the search has to step over a record without a serial port within its
    // single pass.
    f.e->interfaces.push_back(std::make_unique<PlainInterface>());
    f.add(1);
    auto io = f.d->create_com_port_interface(64);
    ASSERT_TRUE(io);
    EXPECT_EQ(io->get_input_report_length(), 64u);
    EXPECT_EQ(f.e->passes, 1);
}

TEST(CameraSerialAccess, ACameraThatDoesNotOpenYetIsAskedAgainOnTheNextPass) {
    ScopedRecordingLogger log;
    Fixture f;
    f.add(1).empty_settings = 2;
    // Refuses throughout the test. In passes one and two both cameras return null; in pass three
    // the first one opens, hence tag 1 and three passes.
    f.add(2).empty_settings = 1000;
    auto settings = f.d->create_video_settings_interface();
    ASSERT_TRUE(settings);
    EXPECT_EQ(static_cast<FakeVideoSettings&>(*settings).tag, 1);
    EXPECT_EQ(f.e->passes, 3);
    // One line for each pass without a result, not one for each camera that refused.
    EXPECT_EQ(log->count(Logger::warning_level_e::Information), 2u);
}

// A device being removed does not wait for interfaces that are going: one pass, then the
// open fails as removed.
TEST(CameraSerialAccess, ADeviceBeingRemovedSearchesOnceAndFailsAsRemoved) {
    Fixture f;
    // No interface can turn up in time, so without the removal the search would go through all its
    // passes and end as inaccessible.
    f.e->passes_before = 1000;
    f.d->remove();
    try {
        f.d->create_com_port_interface(16);
        FAIL() << "no exception";
    } catch (const dci_exception& ex) {
        EXPECT_EQ(ex.code(), result_e::DeviceRemoved);
    }
    EXPECT_EQ(f.e->passes, 1);
}

// One way of finding nothing. The text is compared in full with the message of the exception.
struct missing_case_t {
    const char* name;
    bool plain_interface_only;
    const char* text;
};

class CameraSerialMissing : public ::testing::TestWithParam<missing_case_t> {};

TEST_P(CameraSerialMissing, IsInaccessibleAfterThirtyOnePasses) {
    Fixture f;
    f.e->interfaces.push_back(std::make_unique<PlainInterface>());
    // The row's name also selects the search: renaming "serial" would send that row to the camera
    // branch.
    const bool serial = std::string(GetParam().name) == "serial";
    if (!GetParam().plain_interface_only) {
        // A camera is present here but refuses 1000 times, more often than the 31 passes can ask.
        f.add(1).empty_settings = 1000;
    }
    try {
        if (serial) {
            f.d->create_com_port_interface(16);
        } else {
            f.d->create_video_settings_interface();
        }
        FAIL() << "no exception";
    } catch (const dci_exception& ex) {
        EXPECT_EQ(ex.code(), result_e::DeviceIsInaccessible);
        EXPECT_EQ(ex.message(), GetParam().text);
    }
    EXPECT_EQ(f.e->passes, 31);
}

// The two camera rows expect the same text: a missing camera and one that never opens look alike
// to the caller.
INSTANTIATE_TEST_SUITE_P(
    Table, CameraSerialMissing,
    ::testing::Values(missing_case_t{"serial", true, "Could not find COM I/O interface"},
                      missing_case_t{"no_camera", true,
                                     "Could not find Video I/O interface or create Video Settings interface"},
                      missing_case_t{"camera_never_opens", false,
                                     "Could not find Video I/O interface or create Video Settings interface"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ulvor::dci::test
