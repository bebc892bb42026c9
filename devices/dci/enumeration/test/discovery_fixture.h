/*
 * Wires a real CDeviceEnumerator to a scripted source and a recording listener, so a test can feed
 * interface records in at one end and check device events at the other. Discovery owns the set and
 * takes it down in order; the record helpers build its input. The listener guards its event list
 * with one mutex, because events may arrive on another thread than the one that waits for them.
 */
#pragma once
// An enumerator over one scripted source with a listener that records every event, and
// waits for events without sleeping: each wait is bounded and fails the test when the
// event does not come.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/deferred_call.h"
#include "dci/common/device_filter.h"
#include "dci/common/product_ids.h"
#include "dci/device/cdevice.h"
#include "dci/device/unknown_usb_device.h"
#include "dci/enumeration/device_enumerator.h"
#include "dci/enumeration/scripted_source.h"
#include "dci/registry/device_registry.h"

namespace ulvor::dci::test {

// Takes the second entry of the product table, so it follows any change in that table's order.
inline constexpr std::uint16_t qtil_pid = qtil_product_ids[1];

class AcceptAll : public DeviceFilter {
public:
    bool match(const hardware_id_t&) const override { return true; }
};

// Starts tracking on `e` (every device unless a filter is given); what it answers stops the
// tracking and shuts the devices down as it leaves scope. The tracking thread holds the
// enumerator, so a failed assertion must stop it too.
[[nodiscard]] inline deferred_call track_in_scope(CDeviceEnumerator& e,
                                                  std::shared_ptr<DeviceFilter> filter = std::make_shared<AcceptAll>()) {
    e.start_device_tracking(std::move(filter));
    // Holds the enumerator by reference, so the guard must leave scope before the enumerator does.
    // Dropping the returned guard would stop tracking at once, hence the nodiscard.
    return deferred_call([&e] {
        e.stop_device_tracking();
        e.shutdown_devices();
    });
}

// One event as it looked on arrival. `device` is null for the events without a device: os, started
// and stopped. `status` and `components` carry meaning for the "components" kind only and keep
// their defaults otherwise.
struct recorded_event_t {
    std::string kind;
    std::shared_ptr<Device> device;
    std::string product;
    DeviceListener::component_status_e status{};
    std::size_t components = 0;
};

// Every callback ends in record(), which stores it under a short kind name; tests count and wait
// by that name, so a misspelt kind simply never matches.
class RecordingListener : public DeviceListener {
public:
    void device_added(std::shared_ptr<Device> d) override { record("added", d); }
    void device_removed(std::shared_ptr<Device> d) override { record("removed", d); }
    void device_details_available(std::shared_ptr<Device> d, const device_details_t&) override {
        record("details", d);
    }
    void device_components_available(std::shared_ptr<Device> d, const std::vector<component_t>& c,
                                     component_status_e s) override {
        record("components", d, s, c.size());
    }
    void device_state_changed(std::shared_ptr<Device> d, device_state_e) override { record("state", d); }
    void device_status_changed(std::shared_ptr<Device> d, device_status_e) override { record("status", d); }
    void device_settings_changed(std::shared_ptr<Device> d, const std::list<device_setting_t>&) override {
        record("settings", d);
    }
    void device_connections_changed(std::shared_ptr<Device> d) override { record("connections", d); }
    void device_notification(std::shared_ptr<Device> d, device_notification_e) override { record("notification", d); }
    void os_notification(const os_notification_t&) override { record("os", nullptr); }
    void tracking_started() override { record("started", nullptr); }
    void tracking_stopped() override { record("stopped", nullptr); }

    std::vector<recorded_event_t> events() {
        std::lock_guard lock(mutex_);
        // Hands out a copy, so a test can walk through it while further events arrive.
        return events_;
    }
    std::size_t count(const std::string& kind) {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& e : events_) {
            n += e.kind == kind ? 1 : 0;
        }
        return n;
    }
    // Waits until `n` events of the kind arrived; bounded so a lost event fails, never hangs.
    bool wait_for(const std::string& kind, std::size_t n = 1) {
        std::unique_lock lock(mutex_);
        // Counts from the first event ever recorded, not from this call: after one "added",
        // waiting for the next takes n = 2. Events that came before the call count too, so none is
        // missed. After 10 seconds the result is false, which the test has to check.
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            std::size_t c = 0;
            for (const auto& e : events_) {
                c += e.kind == kind ? 1 : 0;
            }
            // Not an equality, since several events may arrive before the waiting thread looks
            // again.
            return c >= n;
        });
    }

private:
    void record(const std::string& kind, const std::shared_ptr<Device>& d, component_status_e s = {},
                std::size_t n = 0) {
        std::lock_guard lock(mutex_);
        // The name is copied now, so the record keeps it even if the device reports another one
        // later. The shared pointer keeps the device alive as long as the event is stored.
        events_.push_back({kind, d, d ? d->get_product_name() : std::string(), s, n});
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<recorded_event_t> events_;
};

// The group also goes into the product name: group "A" gives "Headset A", which lets a test tell
// devices apart by the recorded product.
inline scripted_interface_t hid_record(const std::string& id, const std::string& group, std::uint16_t pid,
                                       const std::string& serial = "", const std::string& port = "") {
    scripted_interface_t r;
    r.kind = scripted_interface_t::kind_e::hid;
    r.id = id;
    r.device_group = group;
    r.port_path = port;
    r.hardware_id.vendor_id = 0x1395;
    r.hardware_id.product_id = pid;
    r.hardware_id.product_name = "Headset " + group;
    r.hardware_id.serial_number = serial;
    r.usages = {{0x000B, 0x0005}};
    return r;
}

// The same text serves as interface id and endpoint id, and the hardware id keeps its defaults.
inline scripted_interface_t endpoint_record(const std::string& id, const std::string& group) {
    scripted_interface_t r;
    r.kind = scripted_interface_t::kind_e::audio_endpoint;
    r.id = id;
    r.device_group = group;
    r.endpoint_id = id;
    return r;
}

struct Discovery {
    explicit Discovery(DeviceEnumerator::configuration_t configuration = {},
                       std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> constructors = {}) {
        auto source_ptr = std::make_unique<ScriptedInterfaceEnumerator>();
        // The raw pointer is taken before the source is moved into the enumerator, which owns it
        // from then on; it must not be used once the enumerator is gone.
        source = source_ptr.get();
        std::vector<std::unique_ptr<OSInterfaceEnumerator>> sources;
        sources.push_back(std::move(source_ptr));
        // `configuration` is passed without a move because the same argument list also reads its
        // family settings.
        enumerator = std::make_shared<CDeviceEnumerator>(
            configuration, std::move(sources), make_device_factory(std::move(constructors), configuration.family_settings));
        listener = std::make_shared<RecordingListener>();
        enumerator->add_listener(listener);
    }
    // The listener is removed last, so it is still registered while tracking stops and the devices
    // shut down.
    ~Discovery() {
        enumerator->stop_device_tracking();
        enumerator->shutdown_devices();
        enumerator->remove_listener(listener);
    }

    // Separate from the constructor, so a test can prepare the source before tracking begins.
    void start() { enumerator->start_device_tracking(std::make_shared<AcceptAll>()); }

    std::shared_ptr<CDeviceEnumerator> enumerator;
    ScriptedInterfaceEnumerator* source = nullptr;
    std::shared_ptr<RecordingListener> listener;
};

}  // namespace ulvor::dci::test
