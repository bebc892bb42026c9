/*
 * Drives CDevice through its life: the detail and component tasks, state changes, return after a
 * reboot, firmware updates during shutdown, and audio endpoints. ScriptedDevice throws the result
 * codes a test has set, the base class turns them into states and events, and RecordingEnumerator
 * keeps the kinds of those events for comparison. Many tests call a task directly on their own
 * thread, so the outcome is there when the call returns. Others start a second thread, or let
 * shutdown meet an update, and depend on the order of events. Some devices get an empty weak_ptr,
 * as they have to work without an enumerator too.
 */
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/errors.h"
#include "dci/device/cdevice.h"
#include "dci/device/unknown_usb_device.h"
#include "platform/audio/endpoint_source.h"
#include "platform/audio/scripted_audio.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

// Records what a device sends to its enumerator; no map behind it.
class RecordingEnumerator : public EnumerationDeviceInterface {
public:
    void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice>) override {
        // Events can arrive from a waiting thread while the test thread counts them, so both sides
        // take the lock.
        std::lock_guard lock(mutex);
        events.push_back(event.kind);
    }
    result_e apply_device_filter(const hardware_id_t&) override { return result_e::Success; }
    void remove_nested_device(std::shared_ptr<CDevice>) override {}
    void add_nested_device(std::shared_ptr<CDevice>) override {}
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice>) override {}
    // Visits nothing, so to the device it looks as if it has no interface in the system. The
    // reboot waits that end without a return rely on this.
    void for_each_interface(CDevice*, const std::function<void(os_interface_t&)>&) override {}

    std::size_t count(enumerator_event_t::event_e kind) {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), kind));
    }

    std::mutex mutex;
    std::vector<enumerator_event_t::event_e> events;
};

// A device whose tasks throw what the test asks for.
class ScriptedDevice : public CDevice {
public:
    ScriptedDevice(std::weak_ptr<EnumerationDeviceInterface> e, const hardware_id_t& id,
                   device_connection_e connection = device_connection_e::USB)
        : CDevice(std::move(e), internal_device_details_t(id), device_family_e::Qtil, 0, connection) {}
    // The form for a nested device: it takes a parent and is always connected by DECT.
    ScriptedDevice(std::weak_ptr<EnumerationDeviceInterface> e, std::weak_ptr<CDevice> parent, const hardware_id_t& id)
        : CDevice(std::move(e), std::move(parent), internal_device_details_t(id), device_family_e::Qtil,
                  device_connection_e::DECT) {}
    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void initialize_io() override { fail(io_failure); }
    void query_details() override { fail(details_failure); }
    void query_components() override {
        // The scripted failure comes first, so the base query does not run when one is set.
        fail(components_failure);
        CDevice::query_components();
    }
    using CDevice::set_definite_component_timeout;

    // An empty value lets the step succeed. The codes are read on each call, so a test can set
    // them after construction.
    std::optional<result_e> io_failure, details_failure, components_failure;

private:
    static void fail(const std::optional<result_e>& code) {
        if (code) {
            throw dci_exception(*code, "scripted failure");
        }
    }
};

// The serial is empty unless given, which matters to the tests that recognise a returning device.
hardware_id_t id_of(std::uint16_t pid, const std::string& serial = "", const std::string& product = "Headset One") {
    hardware_id_t id;
    id.vendor_id = 0x1395;
    id.product_id = pid;
    id.product_name = product;
    id.serial_number = serial;
    return id;
}

// One failure, with the state the device must be in afterwards and whether the details event is
// still sent.
struct task_case_t {
    const char* name;
    std::optional<result_e> io_failure;
    std::optional<result_e> details_failure;
    device_state_e state;
    bool details_sent;
};

class DetailsTask : public ::testing::TestWithParam<task_case_t> {};

TEST_P(DetailsTask, MapsFailuresToStatesAndDecidesTheDetailsEvent) {
    const auto& c = GetParam();
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->io_failure = c.io_failure;
    d->details_failure = c.details_failure;
    // Called without init, so the device starts as Normal, and a Normal result in the table means
    // that the task left the state alone.
    d->details_task();
    EXPECT_EQ(d->get_device_state(), c.state);
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceDetailsAvailable), c.details_sent ? 1u : 0u);
}

// State and event are decided separately. DeviceNotResponding and the unexpected InvalidParameter
// both end in NotResponding, but only the first still sends the details. Removal and charging
// change no state and send nothing. A failure while opening the I/O, as in io_inaccessible, is
// mapped in the same way as one in the query.
INSTANTIATE_TEST_SUITE_P(
    Table, DetailsTask,
    ::testing::Values(task_case_t{"ok", {}, {}, device_state_e::Normal, true},
                      task_case_t{"not_responding", {}, result_e::DeviceNotResponding, device_state_e::NotResponding,
                                  true},
                      task_case_t{"removed", {}, result_e::DeviceRemoved, device_state_e::Normal, false},
                      task_case_t{"charging", {}, result_e::DeviceIsInChargingOnly, device_state_e::Normal, false},
                      task_case_t{"io_inaccessible", result_e::DeviceIsInaccessible, {},
                                  device_state_e::Inaccessible, true},
                      task_case_t{"web", {}, result_e::FirmwareIncompatibleWithWeb,
                                  device_state_e::FwIncompatibleWithWeb, true},
                      task_case_t{"unexpected", {}, result_e::InvalidParameter, device_state_e::NotResponding,
                                  false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Device, TwoUnexpectedFailuresInARowSendOneStateEvent) {
    ScopedRecordingLogger log;
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->details_failure = result_e::InvalidParameter;
    d->details_task();
    d->details_task();
    // The second failure finds the device already in NotResponding, so no further state event is
    // sent, though each failure is logged.
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceStateChanged), 1u);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 2u);
}

TEST(Device, SynchronousInitSendsAddedDetailsAndComponentsBeforeReturning) {
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->init(CDevice::sync_mode_e::Synchronous);
    // The order is part of the contract: a listener hears of the device before it gets its
    // details, and gets the details before the components.
    EXPECT_EQ(e->events, (std::vector<enumerator_event_t::event_e>{enumerator_event_t::event_e::DeviceAdded,
                                                                   enumerator_event_t::event_e::DeviceDetailsAvailable,
                                                                   enumerator_event_t::event_e::DeviceComponentsAvailable}));
    d->shutdown();
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceRemoved), 1u);
}

TEST(Device, AFailedComponentsQuerySendsNoComponents) {
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->components_failure = result_e::DeviceRemoved;
    // The status argument is Definitive, yet nothing may be sent, because the query throws before
    // there is a result to report.
    d->components_task(DeviceListener::component_status_e::Definitive);
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceComponentsAvailable), 0u);
}

std::size_t pending_timed_tasks(TaskQueue& queue) {
    std::size_t n = 0;
    // Uses remove_if only to visit the tasks: the predicate always returns false, so the queue
    // stays as it was. A task counts as pending while its state is 0.
    queue.remove_if([&n](const TaskQueue::timed_task_t& t) {
        n += t.state->load() ? 0 : 1;
        return false;
    });
    return n;
}

TEST(Device, AReplacedComponentTimeoutIsCancelledFirst) {
    ScopedRecordingLogger log;
    auto d = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    // An hour is long enough that neither timeout fires during the test, so a drop in the count
    // can only come from cancelling.
    d->set_definite_component_timeout(std::chrono::hours(1));
    d->set_definite_component_timeout(std::chrono::hours(1));
    EXPECT_EQ(pending_timed_tasks(d->task_queue()), 1u);
    // Replacing a timeout that is still pending is logged as Critical.
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
}

TEST(Device, ReportComponentsIsIncompleteOnlyWhileTheTimeoutIsPending) {
    struct Recorder : RecordingEnumerator {
        // Replaces the base recording, so events stays empty here and only the component statuses
        // are kept.
        void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice>) override {
            if (event.kind == enumerator_event_t::event_e::DeviceComponentsAvailable) {
                statuses.push_back(std::get<enumerator_event_t::components_t>(event.payload).status);
            }
        }
        std::vector<DeviceListener::component_status_e> statuses;
    };
    auto e = std::make_shared<Recorder>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->set_definite_component_timeout(std::chrono::hours(1));
    d->report_components();
    // Sends a report of its own, which is why three statuses are expected: Incomplete with the
    // timeout pending, Definitive from this call and Definitive from the last report.
    d->set_components_definitive();
    d->report_components();
    using s = DeviceListener::component_status_e;
    EXPECT_EQ(e->statuses, (std::vector<s>{s::Incomplete, s::Definitive, s::Definitive}));
}

TEST(Device, AccessibilityFollowsTheState) {
    struct state_case_t {
        device_state_e state;
        result_e result;
    };
    // Limited functionality still counts as accessible. Maintenance and Busy give the same
    // DeviceBusy, so a caller cannot tell them apart by the result.
    const state_case_t cases[] = {
        {device_state_e::Normal, result_e::Success},
        {device_state_e::LimitedFunctionality, result_e::Success},
        {device_state_e::Maintenance, result_e::DeviceBusy},
        {device_state_e::Busy, result_e::DeviceBusy},
        {device_state_e::Removed, result_e::DeviceRemoved},
        {device_state_e::ChargingOnly, result_e::DeviceIsInChargingOnly},
    };
    struct Settable : ScriptedDevice {
        using ScriptedDevice::ScriptedDevice;
        using CDevice::set_state;
    };
    auto d = std::make_shared<Settable>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    for (const auto& c : cases) {
        d->set_state(c.state);
        // The number of the state is added to the message, as all cases share this line.
        EXPECT_EQ(d->is_device_accessible(), c.result) << static_cast<int>(c.state);
    }
}

TEST(Device, SerialValidityIsAnAsciiRule) {
    struct serial_case_t {
        std::string serial;
        bool valid;
    };
    // Sixteen characters are needed, and dashes are allowed while spaces and underscores are not.
    // Length and characters are not enough, as the second and third entries show. The accented
    // letter takes two bytes, so that entry has sixteen bytes and fails for not being ASCII. Its
    // literal is split because the following 1 would otherwise be read as part of the hex escape.
    const serial_case_t cases[] = {
        {"A1B2C3D4E5F6G7H8", true},   {"ABCDEF0123456789", false}, {"00000000ABCDEF12", false},
        {"1234-5678-9012-3", true},   {"A1B2C3D4E5F6G7H", false},  {"A1B2C3D4 5F6G7H8", false},
        {"A1B2C3D4_5F6G7H8", false},  {"", false},                 {"\xc3\xa9" "1B2C3D4E5F6G7H", false},
        {"                ", false},
    };
    auto d = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    for (const auto& c : cases) {
        EXPECT_EQ(d->validate_serial_number(c.serial), c.valid) << c.serial;
    }
    // The sixteen characters include the leading letter R, and the result has to pass the device's
    // own check.
    const auto generated = generate_random_digits(16);
    EXPECT_EQ(generated.size(), 16u);
    EXPECT_EQ(generated[0], 'R');
    EXPECT_TRUE(d->validate_serial_number(generated));
}

TEST(Device, EquivalentIdsMatchAcrossModesOnly) {
    auto d = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    auto other = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x0382));
    // Both products match 0xFF81 but not each other, so the relation must not be applied twice in
    // a row.
    EXPECT_TRUE(d->matches_hardware_id(id_of(0xFF81)));
    EXPECT_TRUE(other->matches_hardware_id(id_of(0xFF81)));
    EXPECT_FALSE(d->matches_hardware_id(id_of(0x0382)));
    auto plain = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x0189));
    CDevice::returned_device_status_t status;
    plain->detect_returned_device(id_of(0xFF81), status);
    // Status 1 means another device and 2 means this device has come back. Product 0x0189 has no
    // tie to 0xFF81, while 0x002D has.
    EXPECT_EQ(status.status, 1);
    CDevice::returned_device_status_t back;
    d->detect_returned_device(id_of(0xFF81), back);
    EXPECT_EQ(back.status, 2);
}

TEST(Device, AReturningDeviceWithoutSerialAtAnotherPortIsAnotherDevice) {
    auto d = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    // Neither id has a serial and the product is the same, so the port decides: 1-4.3 is another
    // device and 1-4.2 is this one.
    d->set_port_path("1-4.2");
    CDevice::returned_device_status_t elsewhere;
    elsewhere.port_path = "1-4.3";
    d->detect_returned_device(id_of(0x002D), elsewhere);
    EXPECT_EQ(elsewhere.status, 1);
    CDevice::returned_device_status_t same_port;
    same_port.port_path = "1-4.2";
    d->detect_returned_device(id_of(0x002D), same_port);
    EXPECT_EQ(same_port.status, 2);
}

TEST(Device, InstanceIdsNameParentConnectionProductAndSerial) {
    // Kept in a variable of its own, because the child gets only a weak_ptr to it and needs it for
    // the first half of its id.
    auto parent = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(),
                                                   id_of(0x002D, "SERIAL0123456789", "Base Station"));
    auto child = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), parent,
                                                  id_of(0x0078, "HS1"));
    EXPECT_EQ(parent->get_instance_id(), R"(usb\Base_Station#SERIAL0123456789)");
    // The parent's whole id comes first, followed by the child's connection, product and serial.
    // Spaces in product names become underscores.
    EXPECT_EQ(child->get_instance_id(), R"(usb\Base_Station#SERIAL0123456789\dect\Headset_One#HS1)");
    auto bt = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D),
                                               device_connection_e::BluetoothClassic);
    // No serial was given, so the Bluetooth address takes its place after the product name, as
    // lower-case hex with colons.
    bt->details().set_bd_address({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc});
    EXPECT_EQ(bt->get_instance_id(), R"(bt\Headset_One#12:34:56:78:9a:bc)");
}

TEST(Device, ConsecutiveDevicesGetConsecutiveNumbersAndAudioParts) {
    auto a = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    auto b = std::make_shared<PUnknownUsbDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x7777));
    // Compares the difference only, so no fixed starting number is assumed. No other device may be
    // created between the two.
    EXPECT_EQ(b->get_device_number(), a->get_device_number() + 1);
    EXPECT_TRUE(a->get_audio_device());
    EXPECT_FALSE(b->get_audio_device());
}

TEST(Device, RebootWaitsEndAndReportByExpectation) {
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->set_reboot_requested(1);
    auto waiter = std::async(std::launch::async, [d] {
        return d->wait_for_fwu_reboot(std::chrono::seconds(10), CDevice::fwu_reboot_expectation_e::RebootAndReturn);
    });
    // The wait sends a notification when it begins. Returning the device only after that makes
    // sure that the waiter has started.
    while (e->count(enumerator_event_t::event_e::DeviceNotification) == 0) {
        std::this_thread::yield();
    }
    d->device_returned(id_of(0x002D));
    EXPECT_TRUE(waiter.get());
    // One notification at the start of the wait and one at its end. The return also clears the
    // reboot request.
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceNotification), 2u);
    EXPECT_FALSE(d->is_reboot_requested());

    // No enumerator interface is visible: the device went away and did not come back.
    EXPECT_FALSE(d->wait_for_fwu_reboot(std::chrono::milliseconds(1), CDevice::fwu_reboot_expectation_e::ReturnOptional));
    try {
        d->wait_for_fwu_reboot(std::chrono::milliseconds(1), CDevice::fwu_reboot_expectation_e::RebootAndReturn);
        FAIL();
    } catch (const dci_exception& ex) {
        EXPECT_EQ(ex.code(), result_e::DeviceDidNotReturn);
    }
}

TEST(Device, ShutdownCancelsAWaitForTheReturn) {
    auto d = std::make_shared<ScriptedDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D));
    d->set_reboot_requested(0);
    auto waiter = std::async(std::launch::async, [d] {
        return d->wait_for_fwu_reboot(std::chrono::seconds(30), CDevice::fwu_reboot_expectation_e::RebootAndReturn);
    });
    // The waiter may or may not have reached its wait by now. Either way the wait must end with
    // DeviceDidNotReturn, which get() throws again on this thread.
    d->shutdown();
    try {
        waiter.get();
        FAIL();
    } catch (const dci_exception& ex) {
        EXPECT_EQ(ex.code(), result_e::DeviceDidNotReturn);
    }
}

TEST(Device, RemoveOrSuspendKeepsADeviceAwaitingItsReboot) {
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->init(CDevice::sync_mode_e::Synchronous);
    // A pending reboot makes the disappearance expected, so the first call neither changes the
    // state nor reports a removal. Once the request is cleared, the same call removes the device.
    d->set_reboot_requested(0);
    d->remove_or_suspend();
    EXPECT_EQ(d->get_device_state(), device_state_e::Normal);
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceRemoved), 0u);
    d->clear_reboot_requested();
    d->remove_or_suspend();
    EXPECT_EQ(d->get_device_state(), device_state_e::Removed);
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceRemoved), 1u);
}

TEST(Device, MaintenanceIsEnteredOnceAndLeftOnlyFromMaintenance) {
    ScopedRecordingLogger log;
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<ScriptedDevice>(e, id_of(0x002D));
    d->enter_maintenance();
    // The second entry changes nothing and sends no event; it is only logged as Critical.
    d->enter_maintenance();
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceStateChanged), 1u);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 1u);
    d->exit_maintenance();
    EXPECT_EQ(d->get_device_state(), device_state_e::Normal);
}

}  // namespace
}  // namespace ulvor::dci::test

#include "dci/update/firmware_update.h"

namespace ulvor::dci::test {
namespace {

// An update that never finishes until the test lets it.
class StuckUpdate : public FirmwareUpdate {
public:
    result_e update_firmware_from_bundle(std::shared_ptr<FirmwareBundle>, std::shared_ptr<fw_update_options_t>,
                                         std::shared_ptr<UpdateListener>) override {
        return result_e::Success;
    }
    bool is_update_running() override { return true; }
    // Reports success but stops nothing, so a caller cannot count on the update ending after a
    // cancel.
    result_e cancel_update() override { return result_e::Success; }
    void wait_for_update() override {
        std::unique_lock lock(mutex);
        // The flag is checked under the mutex before sleeping, so a release that comes first is
        // not missed.
        released.wait(lock, [this] { return go; });
    }
    fw_update_capabilities_t get_update_capabilities(component_type_e) override { return {}; }
    void release() {
        std::lock_guard lock(mutex);
        go = true;
        released.notify_all();
    }
    std::mutex mutex;
    std::condition_variable released;
    bool go = false;
};

class UpdatingDevice : public ScriptedDevice {
public:
    using ScriptedDevice::ScriptedDevice;
    void hold(const std::shared_ptr<FirmwareUpdate>& update) {
        // The lambda refers to the parameter, so it can be called only while hold is running.
        keep_firmware_update([&] { return update; });
        // Shortens the time that shutdown gives an update, so that the test does not sit through
        // the normal limit.
        update_wait_limit = std::chrono::milliseconds(10);
    }
};

TEST(Device, AStuckUpdateCannotBlockShutdown) {
    ScopedRecordingLogger log;
    auto e = std::make_shared<RecordingEnumerator>();
    auto d = std::make_shared<UpdatingDevice>(e, id_of(0x002D));
    auto update = std::make_shared<StuckUpdate>();
    d->hold(update);
    // Has to return although wait_for_update is still blocked. The device must be Removed and the
    // removal reported just once, as in an ordinary shutdown.
    d->shutdown();
    EXPECT_EQ(d->get_device_state(), device_state_e::Removed);
    EXPECT_EQ(e->count(enumerator_event_t::event_e::DeviceRemoved), 1u);
    EXPECT_EQ(log->count(Logger::warning_level_e::Critical), 2u);
    // Comes last on purpose: a call still blocked in wait_for_update cannot end before this, and
    // releasing earlier would let the update finish in time.
    update->release();
}

// An update that has ended (or never started) by the time it is waited for; the device
// notes, in order, when the wait was over and when its exchanges were cut short.
class EndedUpdate : public FirmwareUpdate {
public:
    // The running flag is fixed for the life of the object, so the device gets the same answer
    // before and after the wait.
    EndedUpdate(bool running, std::function<void()> waited) : running_(running), waited_(std::move(waited)) {}
    result_e update_firmware_from_bundle(std::shared_ptr<FirmwareBundle>, std::shared_ptr<fw_update_options_t>,
                                         std::shared_ptr<UpdateListener>) override {
        return result_e::Success;
    }
    bool is_update_running() override { return running_; }
    result_e cancel_update() override { return result_e::Success; }
    void wait_for_update() override { waited_(); }
    fw_update_capabilities_t get_update_capabilities(component_type_e) override { return {}; }

private:
    const bool running_;
    std::function<void()> waited_;
};

class OrderedDevice : public ScriptedDevice {
public:
    using ScriptedDevice::ScriptedDevice;
    void hold(bool running) {
        // The callback holds a plain pointer to the device, so the update must not be waited for
        // after the device is gone.
        update_ = std::make_shared<EndedUpdate>(running, [this] { note("update over"); });
        keep_firmware_update([this] { return update_; });
    }
    void abort_io() override {
        // Noted before the base class acts, so the entry marks the moment the cut begins.
        note("exchanges cut");
        ScriptedDevice::abort_io();
    }
    std::vector<std::string> notes() {
        std::lock_guard lock(mutex_);
        return notes_;
    }

private:
    void note(const std::string& what) {
        // The wait for the update need not happen on the thread that calls shutdown, so the notes
        // are guarded.
        std::lock_guard lock(mutex_);
        notes_.push_back(what);
    }
    std::shared_ptr<EndedUpdate> update_;
    std::mutex mutex_;
    std::vector<std::string> notes_;
};

// A shutdown cuts the device's exchanges at once, but a running firmware update goes on
// with its own until it is over.
TEST(Device, ShutdownCutsTheExchangesFirstUnlessAnUpdateRuns) {
    // Without a running update the first note must be "exchanges cut"; with one it must be "update
    // over", since cutting earlier would break the update's own exchanges.
    for (const bool running : {false, true}) {
        auto e = std::make_shared<RecordingEnumerator>();
        auto d = std::make_shared<OrderedDevice>(e, id_of(0x002D));
        d->hold(running);
        d->shutdown();
        const auto notes = d->notes();
        // Both notes must be there, otherwise the first one would say nothing about order. An
        // assert, because front() needs an entry.
        ASSERT_GE(notes.size(), 2u) << running;
        EXPECT_EQ(notes.front(), running ? "update over" : "exchanges cut") << running;
        EXPECT_EQ(d->get_device_state(), device_state_e::Removed) << running;
    }
}

}  // namespace
}  // namespace ulvor::dci::test

namespace ulvor::dci::test {
namespace {

class AudioDevice : public ScriptedDevice {
public:
    AudioDevice() : ScriptedDevice(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x002D)) {
        // Together with the empty sleep function below, this keeps a failed endpoint lookup from
        // costing real time.
        endpoint_wait_limit = std::chrono::milliseconds(1);
        search_sleep = [](std::chrono::milliseconds) {};
    }
};

TEST(Device, AudioEndpointQueriesByDirection) {
    // It is not passed to the device, yet the name the device returns exists only in its entry. It
    // therefore has to be set up before the device is told of the endpoint.
    platform::audio::ScriptedEndpointSource sound;
    sound.add({"sink:alsa_output.usb-headset", platform::audio::flow_e::render, "USB Headset", "usb", "", ""});
    auto d = std::make_shared<AudioDevice>();
    d->on_adding_audio_endpoint("sink:alsa_output.usb-headset");
    // Starts with a wrong value, so the comparison shows that the call has written its result.
    std::string out = "stale";
    EXPECT_EQ(d->get_audio_endpoint_id(audio_endpoint_e::Render, out), result_e::Success);
    EXPECT_EQ(out, "sink:alsa_output.usb-headset");
    EXPECT_EQ(d->get_audio_endpoint_name(audio_endpoint_e::Render, out), result_e::Success);
    EXPECT_EQ(out, "USB Headset");
    // Only a render endpoint was added, so the capture side exists as a feature but has nothing to
    // return. That differs from the device below, which has no audio part and answers
    // FeatureUnsupported.
    EXPECT_EQ(d->get_audio_endpoint_id(audio_endpoint_e::Capture, out), result_e::EndpointNotFound);
    auto busylight = std::make_shared<PUnknownUsbDevice>(std::weak_ptr<EnumerationDeviceInterface>(), id_of(0x7777));
    EXPECT_EQ(busylight->get_audio_endpoint_id(audio_endpoint_e::Render, out), result_e::FeatureUnsupported);
}

}  // namespace
}  // namespace ulvor::dci::test
