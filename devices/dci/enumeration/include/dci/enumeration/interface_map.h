#pragma once
// Groups the interfaces the discovery sources report into physical devices, creates a
// device through the factory when an identifying interface of an accepted device arrives,
// lets a device that is coming back from a planned reboot claim its interfaces, tells a
// device's listeners (device_connections_changed) when a HID interface joins or leaves a
// device that stays, tells a device when a capture node joins it (capture_node_joined: a
// camera read without it reads itself again), and hands devices left without an
// identifying interface to their disappearance handling. Listener operations come from
// the enumeration thread; for_each_interface, add_nested_device and
// remove_device also from device threads. Calls into devices that may take long or re-enter
// the map are made after the map's mutex is released, and so are a device's visits of its
// interfaces (which open them): a device opening a slow node holds up no discovery. An
// interface is shared, so one removed while a device visits it lives until the visit ends.
// A device whose firmware update runs when its last identifying interface goes is kept,
// as one awaited back from a planned reboot is: its update goes on to its end, and the
// map's thread never waits for it; an interface of its return while the update still
// ends is claimed by it as one of a return from a reboot is. Once the update has ended
// (update_ended), a device that has not come back is taken out, for its enumerator to remove.

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "dci/enumeration/enumeration_interfaces.h"

namespace ulvor::dci {

class InterfaceList {
public:
    virtual ~InterfaceList() = default;
    virtual void for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) = 0;
};

class InterfaceMap : public OsInterfaceListener, public InterfaceList {
public:
    enum class insert_outcome_e : int { none = 0, added = 1, created = 2, returned = 3 };

    explicit InterfaceMap(DeviceFactory* factory);
    ~InterfaceMap() override;

    void interface_added(std::unique_ptr<os_interface_t> iface) override;
    void interface_removed(const std::string& id) override;
    void enumerator_removed(const std::string& enumerator_id) override;
    void os_notification(const os_notification_t&) override {}

    void for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) override;

    void set_device_filter(hardware_id_predicate_t filter);
    void add_nested_device(std::shared_ptr<CDevice> device);
    void remove_device(std::shared_ptr<CDevice> device);
    // True when the device went away while its update ran and is now taken out.
    bool update_ended(const std::shared_ptr<CDevice>& device);
    std::vector<std::shared_ptr<CDevice>> get_devices();
    void shutdown_devices();
    void terminate_nested_enumeration();

    // The number of entries, for tests and diagnostics.
    std::size_t entry_count();

private:
    struct entry_t {
        std::list<std::shared_ptr<os_interface_t>> interfaces;
        std::shared_ptr<CDevice> device;
        std::optional<hardware_id_t> hardware_id;
    };

    struct insert_result_t {
        std::optional<hardware_id_t> hardware_id;
        std::shared_ptr<CDevice> device;
        std::vector<std::string> announce;
        insert_outcome_e outcome = insert_outcome_e::none;
        // A HID interface joined a device that already existed.
        bool hid_joined = false;
        // A capture (video) node joined a device that already existed.
        bool capture_joined = false;
    };

    insert_result_t insert_into_interface_map(std::unique_ptr<os_interface_t> iface);
    void notify_device_about_new_audio_interfaces(const std::shared_ptr<CDevice>& device,
                                                  const std::vector<std::string>& ids);
    std::vector<std::shared_ptr<CDevice>> collect_removed_devices();
    bool excluded(entry_t& entry, os_interface_t& iface, std::optional<hardware_id_t>& h);

    std::list<entry_t> entries_;
    DeviceFactory* factory_;
    std::mutex mutex_;
    hardware_id_predicate_t filter_;
};

}  // namespace ulvor::dci
