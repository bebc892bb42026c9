/*
 * Lets a test script what an update meets and look afterwards at what it did. The listener's
 * callbacks all end in one locked event list, the device counts calls and holds posted tasks until
 * the test runs them, and the bundle serves bytes from a map the test fills. The scripted answers
 * are plain public fields without a lock, so they are to be set before the update that reads them
 * starts.
 */
#pragma once
// Stand-ins for what an update talks to besides the device I/O: a device that records
// what the update base asks of it, a bundle with scripted components and a listener that
// keeps every call.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dci/common/task_queue.h"
#include "stub_device.h"
#include "dci/update/firmware_bundle.h"
#include "dci/update/updatable_device.h"
#include "dci/common/update_listener.h"

namespace ulvor::dci::testing {

// Keeps every listener call with the device named and a copy of the status record.
class RecordingUpdateListener : public UpdateListener {
public:
    enum kind_e { Started, Progress, ComponentComplete, Complete, CanProceed };
    struct event_t {
        kind_e kind;
        std::shared_ptr<Device> device;
        update_status_t status;
    };

    void update_started(std::shared_ptr<Device> d, const update_status_t& s) override { add(Started, d, s); }
    void update_progress(std::shared_ptr<Device> d, const update_status_t& s) override { add(Progress, d, s); }
    void component_update_complete(std::shared_ptr<Device> d, const update_status_t& s) override {
        add(ComponentComplete, d, s);
    }
    void update_complete(std::shared_ptr<Device> d, const update_status_t& s) override { add(Complete, d, s); }
    // The question is recorded whatever the answer, so a declined update still leaves a CanProceed
    // event.
    bool can_proceed_with_update(std::shared_ptr<Device> d, const update_status_t& s) override {
        add(CanProceed, d, s);
        return proceed;
    }

    // Takes the mutex itself, and std::mutex is not recursive, so it must not be called with the
    // mutex held.
    int count(kind_e kind) const {
        std::lock_guard lock(mutex);
        int n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }
    // Returns a copy, so a test can walk the events while another thread is still adding to them.
    std::vector<event_t> snapshot() const {
        std::lock_guard lock(mutex);
        return events;
    }

    bool proceed = true;
    mutable std::mutex mutex;
    // Reading this directly is for tests where no other thread reports at that moment; otherwise
    // use snapshot() or count().
    std::vector<event_t> events;

private:
    // The status arrives by reference and is copied into the event, so later changes to the
    // caller's record do not alter what was recorded.
    void add(kind_e k, std::shared_ptr<Device> d, const update_status_t& s) {
        std::lock_guard lock(mutex);
        events.push_back({k, std::move(d), s});
    }
};

// Must be owned by a shared_ptr: as_device() calls shared_from_this(), which throws
// std::bad_weak_ptr for an object on the stack.
class FakeDevice : public test::StubDevice, public UpdatableDevice, public std::enable_shared_from_this<FakeDevice> {
public:
    // Device
    result_e is_device_accessible() override { return accessible; }
    device_state_e get_device_state() override { return state; }
    device_connection_e get_device_connection() override { return device_connection_e::USB; }
    device_family_e get_device_family() override { return device_family_e::Qtil; }
    std::uint16_t get_vendor_id() override { return 0x1395; }
    std::uint16_t get_product_id() override { return 0x0074; }
    std::uint16_t get_version_number() override { return 0x0100; }
    std::string get_vendor_name() override { return "Vendor"; }
    std::string get_product_name() override { return "Headset"; }
    std::string get_usb_serial_number() override { return "SN1"; }
    device_status_e get_device_status() override { return device_status_e::Idle; }
    // UpdatableDevice
    std::shared_ptr<Device> as_device() override { return shared_from_this(); }
    std::uint32_t get_device_number() override { return number; }
    bool has_update_capability() override { return true; }
    // Only type and name are filled in; the type is the part FakeBundle looks up.
    component_t get_firmware_component() override {
        component_t c;
        c.type = component_type_e::Firmware;
        c.name = "Headset";
        return c;
    }
    void enter_maintenance() override { ++maintenance_entered; }
    void exit_maintenance() override { ++maintenance_exited; }
    TaskQueue& get_task_queue() override { return queue; }
    void terminate_nested_enumeration() override { ++nested_terminated; }
    void restart_nested_enumeration() override { ++nested_restarted; }
    void run_initial_queries() override { ++initial_queries; }
    void check_and_cleanup_removed_device() override { ++cleanups; }

    // Runs what the update posted to the device's thread.
    int run_posted_tasks() {
        int n = 0;
        // A wait of zero ends the loop at the first empty look at the queue instead of blocking. A
        // task posted by a running task is still picked up and counted in the same call.
        while (auto task = queue.wait_next(std::chrono::milliseconds(0))) {
            task();
            ++n;
        }
        return n;
    }

    result_e accessible = result_e::Success;
    device_state_e state = device_state_e::Normal;
    std::uint32_t number = 3;
    // Atomic, so a test can read the counts while an update on another thread raises them.
    std::atomic<int> maintenance_entered{0}, maintenance_exited{0}, nested_terminated{0}, nested_restarted{0},
        initial_queries{0}, cleanups{0};
    TaskQueue queue;
};

class FakeBundle : public FirmwareBundle {
public:
    // Looks up by component type alone and hands out a fresh copy per call, so changing the map
    // later does not touch bytes already given out. An absent type gives nullptr.
    std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t& c) override {
        auto it = data.find(c.type);
        return it == data.end() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(it->second);
    }
    bool has_component(const component_t& c) override { return data.count(c.type) > 0; }
    // The version string is left untouched when the component is absent; otherwise the same
    // version is given for whatever type is asked.
    bool get_component_details(const component_t& c, const std::string&, std::string& v) override {
        if (!has_component(c)) return false;
        v = version;
        return true;
    }
    std::map<component_type_e, std::vector<std::uint8_t>> data;
    std::string version = "1.2.3";
};

}  // namespace ulvor::dci::testing
