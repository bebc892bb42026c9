#pragma once
// Keeps the devices that are present and tells listeners when one comes or goes.
// Every interface map change runs on the "device-enum" thread (or on the caller of
// enumerate_devices); listener calls arrive on that thread or on a device's thread, one
// event at a time under the listener mutex. Always held by a std::shared_ptr; devices hold
// only a weak link to it. stop_device_tracking must not be called from a listener callback.
// Sources that wait for the first device start when the first device is made (or at once
// when one is there) and stay started until tracking stops.

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "dci/common/task_queue.h"
#include "dci/common/worker_thread.h"
#include "dci/enumeration/device_factory.h"
#include "dci/enumeration/enumeration_interfaces.h"
#include "dci/enumeration/interface_map.h"

namespace ulvor::dci {

class CDeviceEnumerator : public DeviceFactory,
                          public DeviceEnumerator,
                          public EnumerationDeviceInterface,
                          public OsInterfaceListener,
                          public std::enable_shared_from_this<CDeviceEnumerator> {
public:
    CDeviceEnumerator(const configuration_t& configuration,
                      std::vector<std::unique_ptr<OSInterfaceEnumerator>> enumerators,
                      std::unique_ptr<DeviceFactoryForEnumerator> factory);
    ~CDeviceEnumerator() override;

    // DeviceFactory
    std::shared_ptr<CDevice> create_device(const hardware_id_t& id, device_connection_e connection) override;

    // DeviceEnumerator
    void add_listener(std::shared_ptr<DeviceListener> listener) override;
    void remove_listener(std::shared_ptr<DeviceListener> listener) override;
    void clear_listeners() override;
    std::list<std::shared_ptr<CDevice>> enumerate_devices(std::shared_ptr<DeviceFilter> filter) override;
    void start_device_tracking(std::shared_ptr<DeviceFilter> filter) override;
    void stop_device_tracking() override;
    void shutdown_devices() override;

    // EnumerationDeviceInterface
    void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice> device) override;
    result_e apply_device_filter(const hardware_id_t& id) override;
    void remove_nested_device(std::shared_ptr<CDevice> device) override;
    void add_nested_device(std::shared_ptr<CDevice> device) override;
    void check_and_cleanup_removed_device(std::shared_ptr<CDevice> device) override;
    bool update_ended(std::shared_ptr<CDevice> device) override;
    void for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) override;

    // OsInterfaceListener
    void interface_added(std::unique_ptr<os_interface_t> iface) override;
    void interface_removed(const std::string& id) override;
    void enumerator_removed(const std::string& enumerator_id) override;
    void os_notification(const os_notification_t& notification) override;

    // The devices of the map, in map order.
    std::vector<std::shared_ptr<CDevice>> get_devices() { return interface_map_.get_devices(); }

private:
    void set_current_filter(std::shared_ptr<DeviceFilter> filter);
    void tracking_loop();
    // Starts the sources that wait for the first device; on the "device-enum" thread.
    void start_waiting_sources();
    // Runs one queued task; an exception is logged and discovery goes on.
    static void run_task(const TaskQueue::task_t& task);
    void deliver(DeviceListener& listener, const enumerator_event_t& event, const std::shared_ptr<CDevice>& device,
                 const std::string& product);

    std::mutex listener_mutex_;
    std::list<std::shared_ptr<DeviceListener>> listeners_;
    configuration_t configuration_;
    TaskQueue task_queue_;
    WorkerThread thread_;
    std::shared_ptr<DeviceFilter> filter_;
    std::mutex filter_mutex_;
    InterfaceMap interface_map_;
    std::vector<std::unique_ptr<OSInterfaceEnumerator>> enumerators_;
    std::unique_ptr<DeviceFactoryForEnumerator> factory_;
    // Set by the tracking loop while it runs its sources; the first device made then
    // starts the waiting ones, once.
    std::atomic<bool> tracking_{false};
    std::atomic<bool> waiting_sources_started_{false};
};

}  // namespace ulvor::dci
