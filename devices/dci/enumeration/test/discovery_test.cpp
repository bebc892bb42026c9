/*
 * Runs a device enumerator against a scripted source and checks what a recording listener hears
 * and which devices remain. A test plugs and unplugs interface records by id; records with the
 * same group, the second argument of hid_record, belong to one device. Reports reach the listener
 * from other threads, so a test first blocks in wait_for() on an event kind and then reads counts
 * and get_devices(). Counts run from the start of the test and are never reset, so waiting for a
 * second "added" means two in total. The order of plugs matters, because a later arrival often
 * serves as proof that an earlier change was dealt with.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/device/call_control.h"
#include "dci/io/raw_device_io.h"
#include "discovery_fixture.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

// Three interfaces share group "A": one audio endpoint, one HID interface present at start and one
// that arrives while tracking runs. They must end as one device, with a single "added" and a
// single "details".
TEST(Discovery, InterfacesOfOneDeviceGroupUnderOneDeviceWithDetailsAndComponents) {
    Discovery d;
    platform::audio::ScriptedEndpointSource sound;
    sound.add({"ep-a", platform::audio::flow_e::render, "A speaker", "usb", "", ""});
    // The endpoint first: the device created for the HID interface then gets it before
    // its start-up tasks run.
    d.source->plug(endpoint_record("ep-a", "A"));
    d.source->plug(hid_record("hid-a1", "A", qtil_pid, "ABCDEF0123456780"));
    d.start();
    d.source->plug(hid_record("hid-a2", "A", qtil_pid, "ABCDEF0123456780"));
    ASSERT_TRUE(d.listener->wait_for("components"));

    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->get_device_family(), device_family_e::Qtil);
    EXPECT_EQ(devices[0]->get_device_connection(), device_connection_e::USB);
    EXPECT_EQ(d.listener->count("added"), 1u);
    EXPECT_EQ(d.listener->count("details"), 1u);
    const auto events = d.listener->events();
    EXPECT_EQ(events.front().kind, "started");
    ASSERT_TRUE(devices[0]->get_audio_device());
    EXPECT_EQ(devices[0]->get_audio_device()->endpoints(), std::vector<std::string>{"ep-a"});

    // The endpoint "ep-a" stays plugged in. The device must still go once its last HID interface
    // leaves, so an endpoint alone does not keep a device alive.
    d.source->unplug("hid-a1");
    d.source->unplug("hid-a2");
    ASSERT_TRUE(d.listener->wait_for("removed"));
    // The vector still shares ownership of the device, so its state can be read after the
    // enumerator has let it go.
    EXPECT_EQ(devices[0]->get_device_state(), device_state_e::Removed);
}

// Whether every thread of this process with the name has ended, within a bound that fails
// the test instead of hanging it.
bool threads_end(const std::string& name) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        int running = 0;
        // Linux lists one directory per thread here, and its comm file holds the thread's name cut
        // to 15 characters. A longer name passed in would match nothing and look as if its threads
        // had ended; "scripted_enum" has 13.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm;
            // A thread may end between the listing and this read. The read then fails, comm stays
            // empty and the thread is not counted.
            std::getline(std::ifstream(task.path() / "comm"), comm);
            running += comm == name;
        }
        // The count is tested before the deadline, so threads that end during the last wait still
        // give true.
        if (running == 0) return true;
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A source's thread runs for its first look and for each change it follows, and ends in
// between: with nothing plugged in the source holds no thread, and what comes later is
// still reported.
TEST(Discovery, ASourceHoldsAThreadOnlyWhileItHasWork) {
    Discovery d;
    d.source->plug(hid_record("hid-a", "A", qtil_pid, "ABCDEF0123456780"));
    d.start();
    ASSERT_TRUE(d.listener->wait_for("added"));
    EXPECT_TRUE(threads_end("scripted_enum"));
    // Each round begins with no source thread left, so the next arrival can be reported only if a
    // new thread is started for it.
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        d.source->plug(hid_record("hid-" + std::to_string(i), "G" + std::to_string(i), qtil_pid,
                                  "ABCDEF012345678" + std::to_string(i)));
        // The device "hid-a" already gave one "added", so round i waits for 1 + i: two in the
        // first round, four in the third.
        ASSERT_TRUE(d.listener->wait_for("added", 1 + i));
        EXPECT_TRUE(threads_end("scripted_enum"));
    }
    d.source->unplug("hid-a");
    ASSERT_TRUE(d.listener->wait_for("removed"));
    EXPECT_TRUE(threads_end("scripted_enum"));
    // Four devices were added and "hid-a" has left, which leaves three.
    EXPECT_EQ(d.enumerator->get_devices().size(), 3u);
}

TEST(Discovery, DeviceStaysWhileOneIdentifyingInterfaceRemains) {
    Discovery d;
    d.start();
    d.source->plug(hid_record("hid-1", "A", qtil_pid));
    d.source->plug(hid_record("hid-2", "A", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("components"));
    d.source->unplug("hid-1");
    // That nothing was removed cannot be waited for, so a device of another group is plugged as a
    // marker. The test relies on changes being handled in order: once "B" is reported, the unplug
    // of "hid-1" before it has taken effect.
    d.source->plug(hid_record("hid-b", "B", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added", 2));
    EXPECT_EQ(d.listener->count("removed"), 0u);
    EXPECT_EQ(d.enumerator->get_devices().size(), 2u);
}

// A composite device's interfaces come one at a time: each HID interface that joins or
// leaves the device while it stays tells the listeners.
TEST(Discovery, AHidInterfaceJoiningOrLeavingAnExistingDeviceIsTold) {
    Discovery d;
    d.start();
    auto control = hid_record("hid-0", "A", qtil_pid);
    // The two interfaces get different usages, so finding {0xFFFF, 0x0001} on the device later
    // proves that the second one was merged into it.
    control.usages = {{0x000C, 0x0001}};
    auto buttons = hid_record("hid-1", "A", qtil_pid);
    buttons.usages = {{0xFFFF, 0x0001}};
    d.source->plug(control);
    ASSERT_TRUE(d.listener->wait_for("added"));
    // The endpoint joins while the device exists and must not be told as a connection; the final
    // count of two would otherwise be higher.
    d.source->plug(endpoint_record("ep-a", "A"));
    d.source->plug(buttons);
    ASSERT_TRUE(d.listener->wait_for("connections"));
    const auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    const auto usages = devices[0]->get_hid_usages();
    EXPECT_EQ(std::count(usages.begin(), usages.end(), usage_t{0xFFFF, 0x0001}), 1);
    const auto events = d.listener->events();
    const auto told = std::find_if(events.begin(), events.end(), [](const auto& e) { return e.kind == "connections"; });
    EXPECT_EQ(told->device, devices[0]);

    d.source->unplug("hid-1");
    ASSERT_TRUE(d.listener->wait_for("connections", 2));
    EXPECT_EQ(d.listener->count("removed"), 0u);
    // The endpoint leaves before "hid-0", while the device is still there, so a wrongly told
    // "connections" would be counted. The two expected ones are the joining and the leaving of
    // "hid-1".
    d.source->unplug("ep-a");
    d.source->unplug("hid-0");
    ASSERT_TRUE(d.listener->wait_for("removed"));
    // The endpoint is no HID interface, and the last one's leaving is the removal itself.
    EXPECT_EQ(d.listener->count("connections"), 2u);
}

// A node slow to open (a busy device, a Bluetooth link being set up) holds up the device
// that opens it, never the discovery of others.
TEST(Discovery, ADeviceOpeningASlowInterfaceHoldsUpNoOtherDevice) {
    Discovery d;
    // Two promises steer the open from outside: opening tells the test that the open has begun,
    // and gate keeps it blocked until the test lets it go.
    std::promise<void> opening;
    std::promise<void> gate;
    // A shared future can be copied, and so can the closure that captures it, which a plain
    // std::future would prevent.
    auto opened = gate.get_future().share();
    auto slow = hid_record("hid-slow", "A", qtil_pid);
    slow.usages = {{0xFFFF, 0x0001}};
    slow.create_hid_io = [&opening, opened]() -> std::unique_ptr<HIDDeviceIO> {
        // A promise can be set once; a second open of this interface would throw std::future_error
        // here instead of blocking.
        opening.set_value();
        opened.wait();
        throw dci_exception(result_e::DeviceRemoved, "the slow node went");
    };
    d.start();
    d.source->plug(slow);
    ASSERT_TRUE(d.listener->wait_for("added"));
    const auto device = d.enumerator->get_devices().front();
    // The call blocks until the gate opens, so it runs on a thread of its own. The exception
    // thrown by the slow open must come out of create_callcontrol_interface() unchanged in type.
    auto open = std::async(std::launch::async, [device] {
        EXPECT_THROW(device->create_callcontrol_interface(), dci_exception);
    });
    // The second device may be plugged only once the first is known to be inside its open;
    // otherwise the test could pass without any overlap.
    ASSERT_EQ(opening.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    d.source->plug(hid_record("hid-b", "B", qtil_pid));
    // The result is kept and checked after the gate is set. An ASSERT here would leave the test
    // with the gate closed, and the destructor of the std::async future would then wait for the
    // blocked open for ever.
    const bool other_arrived = d.listener->wait_for("added", 2);
    gate.set_value();
    // Joins the opening thread, so its EXPECT_THROW is recorded and it no longer uses the captured
    // promise.
    open.get();
    EXPECT_TRUE(other_arrived);
    EXPECT_EQ(d.enumerator->get_devices().size(), 2u);
}

TEST(Discovery, ABadPropertyIsLoggedAndDiscoveryGoesOn) {
    ScopedRecordingLogger log;
    Discovery d;
    d.start();
    auto bad = hid_record("hid-bad", "X", qtil_pid);
    bad.query_failure = "unreadable property";
    // The bad record goes first, so the arrival of "hid-good" shows that the failure did not end
    // discovery. The bad one leaves a log line and no device.
    d.source->plug(bad);
    d.source->plug(hid_record("hid-good", "G", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added"));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
    EXPECT_GE(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(Discovery, AThrowingDeviceConstructorIsLoggedAndLaterDevicesStillArrive) {
    ScopedRecordingLogger log;
    std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> constructors;
    // The return type has to be spelled out: the body only throws, so it would be deduced as void.
    // The parameter pack accepts whatever arguments the factory passes.
    constructors[device_class_e::RtxDevice] = [](auto&&...) -> std::shared_ptr<CDevice> {
        throw dci_exception(result_e::DeviceRemoved, "device vanished while opening");
    };
    Discovery d({}, constructors);
    d.start();
    // Product id 0x0077 leads to the RtxDevice class, whose constructor was replaced above. The
    // Qtil class is not in the map and must still be built as usual.
    d.source->plug(hid_record("hid-rtx", "R", 0x0077));
    d.source->plug(hid_record("hid-qtil", "Q", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added"));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(Discovery, TheMakersConexantRecoveryIdMakesNoCx31993Device) {
    // 0x0400 with the maker's own text is chosen for the CX31993 class, whose chip
    // detection refuses it: no device, a logged refusal, and discovery goes on.
    ScopedRecordingLogger log;
    Discovery d;
    d.start();
    auto talv = hid_record("hid-talv", "T", 0x0400);
    // The whole text counts: the factory rules send 0x0400 with just "Talv" to CxntDevice instead.
    talv.hardware_id.vendor_name = "Talv A/S";
    d.source->plug(talv);
    d.source->plug(hid_record("hid-qtil", "Q", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added"));
    const auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->get_device_family(), device_family_e::Qtil);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

// Fails in device_added alone; the other callbacks still record as in the base class.
class ThrowingListener : public RecordingListener {
public:
    void device_added(std::shared_ptr<Device>) override { throw std::runtime_error("listener fault"); }
};

TEST(Discovery, AThrowingListenerDoesNotStopDeliveryToTheOthers) {
    ScopedRecordingLogger log;
    Discovery d;
    auto thrower = std::make_shared<ThrowingListener>();
    // The fixture has already registered its listener. Taking it out and adding it again puts it
    // behind the thrower, so its "added" proves that delivery went on after the exception.
    d.enumerator->remove_listener(d.listener);
    d.enumerator->add_listener(thrower);
    d.enumerator->add_listener(d.listener);
    d.start();
    d.source->plug(hid_record("hid-1", "A", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added"));
    bool found = false;
    // The log is read after the second listener has its event, by when the thrower's exception has
    // been caught. The line must name both the exception text and the device, here "Headset A"
    // from group "A".
    for (const auto& line : log->lines()) {
        if (line.level == Logger::warning_level_e::Critical &&
            line.text.find("Exception 'listener fault' thrown by DeviceListener callback on device [Headset A]") !=
                std::string::npos) {
            found = true;
        }
    }
    EXPECT_TRUE(found);
    d.enumerator->remove_listener(thrower);
}

TEST(Discovery, AStatePayloadOfTheWrongKindCallsNoListener) {
    ScopedRecordingLogger log;
    Discovery d;
    // The event announces a changed device state but carries a device_status_e, not a
    // device_state_e. Tracking was never started and nothing is waited for, so send_event() must
    // have logged the mismatch by the time it returns.
    d.enumerator->send_event(enumerator_event_t(enumerator_event_t::event_e::DeviceStateChanged, device_status_e::Idle),
                             nullptr);
    EXPECT_EQ(d.listener->count("state"), 0u);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(Discovery, ASecondStartAfterAFilterWasSetIsRefused) {
    Discovery d;
    d.start();
    ASSERT_TRUE(d.listener->wait_for("started"));
    // Stopping sends "stopped" before it returns, hence no wait, and it does not clear the filter,
    // which is why the next start is refused.
    d.enumerator->stop_device_tracking();
    EXPECT_EQ(d.listener->count("stopped"), 1u);
    // Caught by hand, since both the code and the text of the exception are checked.
    try {
        d.start();
        FAIL() << "second start accepted";
    } catch (const dci_exception& e) {
        EXPECT_EQ(e.code(), result_e::EnumerationAlreadyStarted);
        EXPECT_STREQ(e.what(), "Enumeration filter already set");
    }
    EXPECT_EQ(d.listener->count("started"), 1u);
}

TEST(Discovery, StopBeforeStartSendsNothing) {
    Discovery d;
    d.enumerator->stop_device_tracking();
    EXPECT_EQ(d.listener->count("stopped"), 0u);
}

TEST(Discovery, OneShotEnumerationReturnsPresentDevicesWithoutTrackingEvents) {
    Discovery d;
    // With nothing plugged in the call returns an empty list. It does not wait for a first device.
    EXPECT_TRUE(d.enumerator->enumerate_devices(std::make_shared<AcceptAll>()).empty());
    Discovery e;
    e.source->plug(hid_record("hid-1", "A", qtil_pid));
    e.source->plug(hid_record("hid-2", "B", 0x0077));
    // The devices come back as the return value, so there is no event to wait for, and "started"
    // must stay unsent.
    EXPECT_EQ(e.enumerator->enumerate_devices(std::make_shared<AcceptAll>()).size(), 2u);
    EXPECT_EQ(e.listener->count("started"), 0u);
}

TEST(Discovery, NestedDevicesAreIgnoredWhenNestedEnumerationIsDisabled) {
    DeviceEnumerator::configuration_t configuration;
    configuration.disable_nested_enumeration = 1;
    Discovery d(configuration);
    d.start();
    d.source->plug(hid_record("hid-1", "A", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("components"));
    auto parent = d.enumerator->get_devices().at(0);
    hardware_id_t id;
    id.vendor_id = 0x1395;
    id.product_id = 0x0077;
    // The nested device is handed over directly and dropped without an exception; the list keeps
    // its one entry.
    d.enumerator->add_nested_device(std::make_shared<PUnknownUsbDevice>(d.enumerator, id));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
    // The filter accepts the same id, so it was the configuration and not the filter that kept the
    // device out.
    EXPECT_EQ(d.enumerator->apply_device_filter(id), result_e::Success);
}

// A family device that gets a nested device during its details query and drops it again.
class ParentDevice : public CDevice {
public:
    // Holds the enumerator weakly, so the device does not keep it alive.
    ParentDevice(std::weak_ptr<EnumerationDeviceInterface> e, const hardware_id_t& id)
        : CDevice(std::move(e), internal_device_details_t(id), device_family_e::Rtx, 0, device_connection_e::USB) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    // Runs as part of the device's start-up, so the nested device arrives while its parent is
    // still being set up.
    void query_details() override {
        hardware_id_t child_id;
        child_id.vendor_id = 0x1395;
        child_id.product_id = 0x0078;
        child_id.product_name = "Nested handset";
        child = std::make_shared<PUnknownUsbDevice>(get_enumerator(), child_id);
        add_nested_device(child);
    }
    // Kept so that the test can remove the very object that was added.
    std::shared_ptr<CDevice> child;
};

TEST(Discovery, NestedDevicesComeAndGo) {
    std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> constructors;
    constructors[device_class_e::RtxDevice] = [](const auto& e, const auto& id, auto) -> std::shared_ptr<CDevice> {
        return std::make_shared<ParentDevice>(e, id);
    };
    Discovery d({}, constructors);
    d.start();
    d.source->plug(hid_record("hid-rtx", "R", 0x0077));
    // One "components" report comes from the parent and one from the nested device, so both are
    // set up by now.
    ASSERT_TRUE(d.listener->wait_for("components", 2));
    auto devices = d.enumerator->get_devices();
    ASSERT_EQ(devices.size(), 2u);
    // The parent is added before its child and so stands first; the cast gives null if that order
    // changes.
    auto parent = std::dynamic_pointer_cast<ParentDevice>(devices[0]);
    ASSERT_TRUE(parent);
    parent->remove_nested_device(parent->child);
    ASSERT_TRUE(d.listener->wait_for("removed"));
    EXPECT_EQ(d.listener->events().back().product, "Nested handset");
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
}

TEST(Discovery, UnplugWhileTheDeviceIsStillInitialising) {
    Discovery d;
    d.start();
    // Once the sentinel is seen the source is following changes.
    d.source->plug(hid_record("hid-sentinel", "S", qtil_pid));
    ASSERT_TRUE(d.listener->wait_for("added"));
    for (int i = 0; i < 20; ++i) {
        const std::string id = "hid-" + std::to_string(i);
        // Nothing is waited for between plug and unplug, so the removal can meet the device at any
        // point of its start-up. Twenty rounds vary the timing, and all twenty must be reported as
        // removed, leaving just the sentinel.
        d.source->plug(hid_record(id, "G" + std::to_string(i), qtil_pid));
        d.source->unplug(id);
    }
    ASSERT_TRUE(d.listener->wait_for("removed", 20));
    EXPECT_EQ(d.enumerator->get_devices().size(), 1u);
}

// Finds a device by its USB port, the one thing that tells headsets of the same name and product
// id apart. Returns null if no device is on that port.
std::shared_ptr<CDevice> device_at(Discovery& d, const std::string& port) {
    for (auto& device : d.enumerator->get_devices()) {
        if (device->port_path() == port) {
            return device;
        }
    }
    return nullptr;
}

TEST(Discovery, TheRebootingOneOfTwoIdenticalHeadsetsIsMatchedByItsPort) {
    Discovery d;
    d.start();
    auto a = hid_record("hid-a", "A", qtil_pid, "", "1-1");
    auto b = hid_record("hid-b", "B", qtil_pid, "", "1-2");
    // The names would otherwise differ by group, as in "Headset A", and give the match something
    // besides the port to go by.
    a.hardware_id.product_name = b.hardware_id.product_name = "Headset";
    d.source->plug(a);
    d.source->plug(b);
    ASSERT_TRUE(d.listener->wait_for("components", 2));
    auto device_a = device_at(d, "1-1");
    ASSERT_TRUE(device_a);

    // Must come before the unplug: it marks the coming loss as a reboot, so the device is kept and
    // no "removed" is sent.
    device_a->set_reboot_requested(1);
    d.source->unplug("hid-a");
    // A third identical headset plugged elsewhere while the first reboots is a new device.
    auto c = hid_record("hid-c", "C", qtil_pid, "", "1-3");
    c.hardware_id.product_name = "Headset";
    d.source->plug(c);
    ASSERT_TRUE(d.listener->wait_for("added", 3));
    // Still waiting for its own return: the headset on port 1-3 was not mistaken for it.
    EXPECT_TRUE(device_a->is_reboot_requested());

    // Interface id and group are both new, as after a real reconnect; port 1-1 is what links it to
    // the waiting device.
    auto back = hid_record("hid-a-back", "A-back", qtil_pid, "", "1-1");
    back.hardware_id.product_name = "Headset";
    d.source->plug(back);
    EXPECT_TRUE(device_a->wait_for_fwu_reboot(std::chrono::seconds(10), CDevice::fwu_reboot_expectation_e::RebootAndReturn));
    // The count stays at three for ports 1-1, 1-2 and 1-3. The returning headset continues as the
    // same object, and the listener gets notifications instead of a removal and a fourth "added".
    EXPECT_EQ(d.listener->count("added"), 3u);
    EXPECT_EQ(d.listener->count("removed"), 0u);
    EXPECT_EQ(d.enumerator->get_devices().size(), 3u);
    EXPECT_EQ(d.listener->count("notification"), 2u);
}

}  // namespace
}  // namespace ulvor::dci::test
