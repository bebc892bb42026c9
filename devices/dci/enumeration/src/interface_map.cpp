/*
 * Groups operating system interfaces into entries by device, and creates, notifies and drops the
 * device objects as interfaces come and go. An arriving interface goes through
 * insert_into_interface_map, which picks an entry and reports an outcome that interface_added
 * turns into calls on the device. Departures go through collect_removed_devices, which hands back
 * devices left without a monitored interface. The entries and the filter are shared under mutex_;
 * calls such as init, device_returned and remove_or_suspend are made after the lock is released.
 */
#include "dci/enumeration/interface_map.h"

#include <algorithm>

#include "dci/common/logger.h"
#include "dci/common/product_ids.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

namespace {

// Monitored interfaces are what keeps an ordinary device in the map. An empty list gives false, so
// an entry with nothing left counts as having none.
bool any_monitored(const std::list<std::shared_ptr<os_interface_t>>& interfaces) {
    return std::any_of(interfaces.begin(), interfaces.end(), [](const auto& i) { return i->is_monitored(); });
}

}  // namespace

// The factory is kept as a plain pointer and not deleted here, so it has to stay alive for as long
// as interfaces can be added.
InterfaceMap::InterfaceMap(DeviceFactory* factory) : factory_(factory) {}

InterfaceMap::~InterfaceMap() {
    // Declared outside the locked block so that the swapped-out entries are destroyed after mutex_
    // is released; destructors of devices and interfaces then do not run under the lock.
    std::list<entry_t> entries;
    {
        std::lock_guard lock(mutex_);
        filter_ = nullptr;
        entries.swap(entries_);
    }
}

// The new filter applies to monitored interfaces inserted from now on. Devices already created
// stay, and stored interfaces are not looked at again until another monitored one joins their
// entry.
void InterfaceMap::set_device_filter(hardware_id_predicate_t filter) {
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
}

// Vetoes joining an entry that is_same_device has already matched; the caller then tries the next
// entry and finally opens a new one. h is the caller's cache of the queried hardware id and may be
// filled here, so that one insertion queries the interface at most once.
bool InterfaceMap::excluded(entry_t& entry, os_interface_t& iface, std::optional<hardware_id_t>& h) {
    if (entry.hardware_id && entry.hardware_id->vendor_id == ykush_vendor_id) {
        return true;
    }
    if (auto* hid = dynamic_cast<hid_interface_t*>(&iface)) {
        const auto usages = hid->get_usages();
        // A HID interface whose single usage is page 0xFF00, usage 0x0001 needs its vendor
        // checked, because the entry itself may not carry a hardware id yet. With two usages, or
        // any other pair, the query is skipped and the interface may join.
        if (usages.size() == 1 && usages.front().usage_page == 0xFF00 && usages.front().usage == 0x0001) {
            if (!h) {
                h = iface.query_hardware_id();
            }
            return h->vendor_id == ykush_vendor_id;
        }
    }
    return false;
}

// Chooses the entry in three steps: a device awaiting its return, then an entry holding an
// interface of the same device, then a new entry. It runs wholly under mutex_, including the
// filter and the factory call, and leaves the remaining device notifications to interface_added
// through the result.
InterfaceMap::insert_result_t InterfaceMap::insert_into_interface_map(std::unique_ptr<os_interface_t> iface) {
    std::lock_guard lock(mutex_);
    insert_result_t result;
    std::optional<hardware_id_t> h;
    // Queries the hardware id on first need; later users, excluded included, reuse the stored
    // value.
    const auto fill = [&] {
        if (!h) {
            h = iface->query_hardware_id();
        }
    };

    entry_t* chosen = nullptr;
    bool claimed = false;
    for (auto& entry : entries_) {
        // A device awaited back from a planned reboot, and one kept for its firmware update
        // with none of its identifying interfaces left, take the interfaces of their return:
        // a device back while its update still ends is that device again, not a second one.
        if (entry.device && (entry.device->is_reboot_requested() ||
                             (entry.device->is_updating() && !any_monitored(entry.interfaces)))) {
            fill();
            CDevice::returned_device_status_t status;
            status.port_path = iface->port_path();
            entry.device->detect_returned_device(*h, status);
            // Only status 2 claims the entry. With any other value the loop goes on to the next
            // waiting device, and the ordinary matching below follows if none claims the
            // interface.
            if (status.status == 2) {
                chosen = &entry;
                claimed = true;
                break;
            }
        }
    }
    // This has to come after the search for returning devices: a rebooted device may have no
    // interfaces left in its entry, and is_same_device would then have nothing to compare with.
    if (chosen == nullptr) {
        for (auto& entry : entries_) {
            bool same = false;
            for (auto& x : entry.interfaces) {
                if (x->is_same_device(*iface)) {
                    same = true;
                    break;
                }
            }
            if (same && !excluded(entry, *iface, h)) {
                chosen = &entry;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        // A new entry starts without device or hardware id. It is kept even if the interface is
        // not monitored, so that a monitored one arriving later can find its sibling here.
        chosen = &entries_.emplace_back();
    }
    entry_t& entry = *chosen;
    auto outcome = insert_outcome_e::none;
    const bool monitored = iface->is_monitored();

    // A claimed entry counts as returned only at its first monitored interface with no other
    // monitored one still stored. For example, if an audio interface that is not monitored arrives
    // first, the outcome stays none here and becomes added below; the monitored one that follows
    // gives returned.
    if (claimed) {
        if (!monitored) {
            GlobalLogger::debug("InterfaceMap::insert_into_interface_map: Returning device '{}' is not ready yet",
                                entry.device->get_product_name());
        } else if (any_monitored(entry.interfaces)) {
            GlobalLogger::debug(
                "InterfaceMap::insert_into_interface_map: Received a monitored interface for device '{}' about to be "
                "rebooted",
                entry.device->get_product_name());
        } else {
            outcome = insert_outcome_e::returned;
        }
    }

    bool created = false;
    if (monitored) {
        // The first monitored interface sets the entry's hardware id. A return replaces it, so
        // usages gathered before the reboot do not mix with those of the returned device.
        if (!entry.hardware_id || outcome == insert_outcome_e::returned) {
            fill();
            entry.hardware_id = *h;
        } else if (auto* hid = dynamic_cast<hid_interface_t*>(iface.get())) {
            auto usages = hid->get_usages();
            // Moves the list nodes over without looking for duplicates. It has to precede the
            // filter call below, which then judges the device by the usages of all its monitored
            // HID interfaces so far.
            entry.hardware_id->usages.splice(entry.hardware_id->usages.end(), usages);
        }
        // Without a filter no device is created, yet the interface is still stored. A device
        // refused now gets another chance when its next monitored interface extends the usages.
        if (!entry.device && filter_ && filter_(*entry.hardware_id)) {
            const auto connection = dynamic_cast<bt_interface_t*>(iface.get()) != nullptr
                                        ? device_connection_e::BluetoothClassic
                                        : device_connection_e::USB;
            try {
                entry.device = factory_->create_device(*entry.hardware_id, connection);
            } catch (const std::exception& e) {
                // The interface is still stored, so its removal matches; the device's next
                // identifying interface tries again.
                GlobalLogger::critical(
                    "InterfaceMap::insert_into_interface_map: creating the device for interface '{}' failed: {}",
                    iface->description(), e.what());
            }
            if (entry.device) {
                entry.device->set_port_path(iface->port_path());
                entry.device->revalidate_serial();
                // Interfaces stored before the device existed were never announced to it, so they
                // are listed now. The current interface is not in the list yet and is appended
                // further down, which keeps it from being announced twice.
                for (auto& x : entry.interfaces) {
                    result.announce.push_back(x->id());
                }
                GlobalLogger::info(
                    "InterfaceMap::insert_into_interface_map: Creating new device for interface '{}', product name: "
                    "'{}'",
                    iface->description(), entry.device->get_product_name());
                outcome = insert_outcome_e::created;
                created = true;
            }
        }
    }
    if (!created) {
        GlobalLogger::debug("InterfaceMap::insert_into_interface_map: Interface '{}' added to existing entry",
                            iface->description());
    }
    // Filled in only when the entry has a device; otherwise the outcome stays none and
    // interface_added does nothing.
    if (entry.device) {
        result.announce.push_back(iface->id());
        result.device = entry.device;
        result.hid_joined = dynamic_cast<hid_interface_t*>(iface.get()) != nullptr;
        result.capture_joined = dynamic_cast<video_interface_t*>(iface.get()) != nullptr;
        if (outcome == insert_outcome_e::none) {
            outcome = insert_outcome_e::added;
        }
        // The device may have come back on another port, so its stored path is renewed before
        // device_returned is called.
        if (outcome == insert_outcome_e::returned) {
            entry.device->set_port_path(iface->port_path());
        }
    }
    if (entry.interfaces.size() >= entry.interfaces.max_size()) {
        throw std::length_error("list too long");
    }
    // Ownership passes to the entry here and iface is null afterwards, so the uses of it above
    // must stay before this line.
    entry.interfaces.push_back(std::move(iface));
    result.hardware_id = std::move(h);
    result.outcome = outcome;
    return result;
}

// Acts on the outcome with mutex_ free, since the device calls below may take time or lead back
// into the map, as the audio notification does.
void InterfaceMap::interface_added(std::unique_ptr<os_interface_t> iface) {
    auto result = insert_into_interface_map(std::move(iface));
    switch (result.outcome) {
    case insert_outcome_e::added:
        notify_device_about_new_audio_interfaces(result.device, result.announce);
        // What the device offers may have grown (a composite device's call-control
        // interface often comes after its first one): its listeners look again.
        if (result.hid_joined) {
            result.device->send_event_to_enumerator(
                enumerator_event_t(enumerator_event_t::event_e::DeviceConnectionsChanged));
        }
        // A camera's interfaces may come seconds apart: one read before its capture node
        // came is read again now.
        if (result.capture_joined) {
            result.device->capture_node_joined();
        }
        break;
    case insert_outcome_e::created:
        // Endpoints already known are handed over before init starts, so the device has been told
        // of them when its initialization begins.
        notify_device_about_new_audio_interfaces(result.device, result.announce);
        result.device->init(CDevice::sync_mode_e::Asynchronous);
        break;
    case insert_outcome_e::returned:
        // The return is reported first, so that the device knows it is back before audio endpoints
        // are added to it. insert_into_interface_map has queried the id for this outcome; the
        // empty default is a fallback.
        result.device->device_returned(result.hardware_id.value_or(hardware_id_t{}));
        notify_device_about_new_audio_interfaces(result.device, result.announce);
        break;
    default:
        break;
    }
}

void InterfaceMap::notify_device_about_new_audio_interfaces(const std::shared_ptr<CDevice>& device,
                                                            const std::vector<std::string>& ids) {
    // Endpoint ids are copied under the lock and delivered after it. An interface removed since
    // the insertion is no longer found and is left out without a message.
    std::vector<std::string> endpoints;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const entry_t& e) { return e.device == device; });
        if (it == entries_.end()) {
            GlobalLogger::critical(
                "InterfaceMap::notify_device_about_new_audio_interfaces: Device '{}' not found in interface map",
                device->get_product_name());
            return;
        }
        for (const auto& id : ids) {
            for (auto& x : it->interfaces) {
                if (x->id() == id) {
                    if (auto* endpoint = dynamic_cast<audio_endpoint_interface_t*>(x.get())) {
                        GlobalLogger::debug(
                            "InterfaceMap::notify_device_about_new_audio_interfaces: Notifying device '{}' about new "
                            "interface '{}'",
                            device->get_product_name(), x->description());
                        endpoints.push_back(endpoint->get_endpoint_id());
                    }
                    break;
                }
            }
        }
    }
    for (const auto& endpoint : endpoints) {
        device->on_adding_audio_endpoint(endpoint);
    }
}

// The caller must hold mutex_, as nothing is locked here. Devices are moved out of their entries
// rather than stopped, so that the caller can call remove_or_suspend once the lock is released.
std::vector<std::shared_ptr<CDevice>> InterfaceMap::collect_removed_devices() {
    std::vector<std::shared_ptr<CDevice>> removed;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // A device awaited back from a planned reboot, a nested one, and one whose update
        // runs stay: the update of the last goes on, and update_ended looks at it again.
        const bool is_protected = it->device && (it->device->is_reboot_requested() || it->device->is_nested() ||
                                                 it->device->is_updating());
        if (!is_protected) {
            if (it->device && !any_monitored(it->interfaces)) {
                removed.push_back(std::move(it->device));
                it->device.reset();
            }
            // An entry that still holds unmonitored interfaces stays without a device; a monitored
            // interface of the same device can join it later and have a new device created.
            // Protected entries stay even when empty.
            if (it->interfaces.empty()) {
                it = entries_.erase(it);
                continue;
            }
        }
        ++it;
    }
    return removed;
}

void InterfaceMap::interface_removed(const std::string& id) {
    std::shared_ptr<CDevice> device;
    std::optional<std::string> endpoint;
    std::vector<std::shared_ptr<CDevice>> removed;
    // Holds the removed interface past the locked block, so that its release, and possibly its
    // destructor, happens outside mutex_.
    std::shared_ptr<os_interface_t> dropped;
    bool hid_left = false;
    bool last_left = false;
    {
        std::lock_guard lock(mutex_);
        bool found = false;
        for (auto& entry : entries_) {
            for (auto it = entry.interfaces.begin(); it != entry.interfaces.end(); ++it) {
                if ((*it)->id() == id) {
                    device = entry.device;
                    if (auto* e = dynamic_cast<audio_endpoint_interface_t*>(it->get())) {
                        endpoint = e->get_endpoint_id();
                    }
                    hid_left = dynamic_cast<hid_interface_t*>(it->get()) != nullptr;
                    const bool monitored = (*it)->is_monitored();
                    dropped = std::move(*it);
                    entry.interfaces.erase(it);
                    // Evaluated after the erase, so the departing interface does not count. With
                    // two monitored interfaces stored, the first removal gives false and the
                    // second gives true.
                    last_left = device && monitored && !any_monitored(entry.interfaces);
                    found = true;
                    break;
                }
            }
            if (found) {
                break;
            }
        }
        // An unknown id ends the call without touching any device, so a repeated removal is
        // harmless.
        if (!found) {
            return;
        }
        removed = collect_removed_devices();
    }
    dropped.reset();
    if (device && endpoint) {
        // The endpoint is withdrawn before remove_or_suspend below, while the device is still in
        // use.
        device->remove_audio_endpoint(*endpoint);
    }
    // Tells a device kept by the protection rules, or by another monitored interface, from one
    // about to be dropped. A dropped device gets no DeviceConnectionsChanged event.
    const bool stays = device && std::find(removed.begin(), removed.end(), device) == removed.end();
    if (last_left) {
        GlobalLogger::info("InterfaceMap::interface_removed: the last interface of '{}' went away, {}",
                           device->get_product_name(),
                           !stays                         ? "removing it"
                           : device->is_reboot_requested() ? "keeping it for its return after a planned reboot"
                                                           : "keeping it until its firmware update has ended");
    }
    if (stays && hid_left) {
        device->send_event_to_enumerator(enumerator_event_t(enumerator_event_t::event_e::DeviceConnectionsChanged));
    }
    for (auto& d : removed) {
        d->remove_or_suspend();
    }
}

// Removes everything one enumerator reported, such as the devices of a radio that is gone. Unlike
// interface_removed, it goes through all entries, and removes devices once after the whole sweep.
void InterfaceMap::enumerator_removed(const std::string& enumerator_id) {
    std::vector<std::pair<std::shared_ptr<CDevice>, std::string>> endpoints;
    std::vector<std::shared_ptr<CDevice>> removed;
    std::vector<std::shared_ptr<os_interface_t>> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto& entry : entries_) {
            for (auto it = entry.interfaces.begin(); it != entry.interfaces.end();) {
                auto* e = dynamic_cast<enumerator_interface_t*>(it->get());
                if (e != nullptr && e->get_enumerator_id() == enumerator_id) {
                    if (auto* a = dynamic_cast<audio_endpoint_interface_t*>(it->get())) {
                        endpoints.emplace_back(entry.device, a->get_endpoint_id());
                    }
                    dropped.push_back(std::move(*it));
                    it = entry.interfaces.erase(it);
                } else {
                    ++it;
                }
            }
        }
        removed = collect_removed_devices();
    }
    dropped.clear();
    for (auto& [device, endpoint] : endpoints) {
        // An endpoint may have belonged to an entry for which no device was created.
        if (device) {
            device->remove_audio_endpoint(endpoint);
        }
    }
    for (auto& d : removed) {
        d->remove_or_suspend();
    }
}

// The visitor runs on a copy of the list without the lock, so it may call back into the map. The
// shared pointers keep the interfaces alive, though one may have left the map by the time it is
// visited.
void InterfaceMap::for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) {
    std::vector<std::shared_ptr<os_interface_t>> interfaces;
    {
        std::lock_guard lock(mutex_);
        auto it =
            std::find_if(entries_.begin(), entries_.end(), [&](const entry_t& e) { return e.device.get() == device; });
        if (it == entries_.end()) {
            return;
        }
        interfaces.assign(it->interfaces.begin(), it->interfaces.end());
    }
    for (auto& x : interfaces) {
        visitor(*x);
    }
}

void InterfaceMap::add_nested_device(std::shared_ptr<CDevice> device) {
    {
        std::lock_guard lock(mutex_);
        if (std::any_of(entries_.begin(), entries_.end(), [&](const entry_t& e) { return e.device == device; })) {
            GlobalLogger::critical("InterfaceMap::add_nested_device: Nested device '{}' already found in interface map",
                                   device->get_product_name());
            return;
        }
        // A nested device has no interfaces of its own here; is_nested is what keeps
        // collect_removed_devices from erasing the entry.
        entries_.push_back(entry_t{{}, device, std::nullopt});
        GlobalLogger::debug("InterfaceMap::add_nested_device: Nested device '{}' added to interface map",
                            device->get_product_name());
    }
    // Runs after the lock is released and after the entry is stored, so the device can already be
    // found in the map during its initialization.
    device->init(CDevice::sync_mode_e::Synchronous);
}

void InterfaceMap::remove_device(std::shared_ptr<CDevice> device) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const entry_t& e) { return e.device == device; });
        if (it == entries_.end()) {
            return;
        }
        // Remaining monitored interfaces and a pending reboot are logged, but do not stop the
        // removal.
        if (any_monitored(it->interfaces)) {
            GlobalLogger::critical("InterfaceMap::remove_device: orphaned device '{}' still has monitored interfaces",
                                   device->get_product_name());
        }
        if (device->is_reboot_requested()) {
            GlobalLogger::critical("InterfaceMap::remove_device: device '{}' is being removed while reboot is requested",
                                   device->get_product_name());
        }
        it->device.reset();
        // Interfaces still present outlive the device in an entry without one, so their later
        // removal by id still matches.
        if (it->interfaces.empty()) {
            entries_.erase(it);
        }
    }
    device->shutdown();
}

// Takes up the decision that collect_removed_devices put off while the update ran. It returns true
// only if the device was dropped from the map; it does not shut the device down, so that is left
// to the caller.
bool InterfaceMap::update_ended(const std::shared_ptr<CDevice>& device) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(entries_.begin(), entries_.end(), [&](const entry_t& e) { return e.device == device; });
        // The device stays if it is unknown here, nested, awaiting a reboot, updating again, or
        // back with a monitored interface.
        if (it == entries_.end() || device->is_nested() || device->is_reboot_requested() || device->is_updating() ||
            any_monitored(it->interfaces)) {
            return false;
        }
        it->device.reset();
        if (it->interfaces.empty()) {
            entries_.erase(it);
        }
    }
    GlobalLogger::info("InterfaceMap::update_ended: '{}' did not come back during its firmware update, removing it",
                       device->get_product_name());
    return true;
}

// Returns shared pointers, so callers can use the devices without the lock even if an entry is
// dropped meanwhile. Entries without a device are skipped.
std::vector<std::shared_ptr<CDevice>> InterfaceMap::get_devices() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<CDevice>> devices;
    for (auto& e : entries_) {
        if (e.device) {
            devices.push_back(e.device);
        }
    }
    return devices;
}

// Works on a copy of the list and leaves the entries in place.
void InterfaceMap::shutdown_devices() {
    for (auto& d : get_devices()) {
        d->shutdown();
    }
}

void InterfaceMap::terminate_nested_enumeration() {
    for (auto& d : get_devices()) {
        d->get_nested_enumerator()->terminate_enumeration();
    }
}

// Counts entries without a device too, so the number can exceed the size of get_devices.
std::size_t InterfaceMap::entry_count() {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

}  // namespace ulvor::dci
