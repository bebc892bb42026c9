#pragma once
// Listeners that write one information line per device or update event and do nothing
// else; the update listener always agrees to proceed. They are the base of the host's
// listener and the listener of an update started without one. Stateless: any thread.

#include "dci/common/device_listener.h"
#include "dci/common/update_listener.h"

namespace ulvor::dci {

class DefaultDeviceListener : public DeviceListener {
public:
    void device_added(std::shared_ptr<Device> device) override;
    void device_removed(std::shared_ptr<Device> device) override;
    void device_details_available(std::shared_ptr<Device> device, const device_details_t& details) override;
    void device_components_available(std::shared_ptr<Device> device, const std::vector<component_t>& components,
                                     component_status_e status) override;
    void device_state_changed(std::shared_ptr<Device> device, device_state_e state) override;
    void device_status_changed(std::shared_ptr<Device> device, device_status_e status) override;
    void device_settings_changed(std::shared_ptr<Device> device, const std::list<device_setting_t>& settings) override;
    void device_connections_changed(std::shared_ptr<Device> device) override;
    void device_notification(std::shared_ptr<Device> device, device_notification_e notification) override;
    void os_notification(const os_notification_t& notification) override;
    void tracking_started() override;
    void tracking_stopped() override;
};

class DefaultUpdateListener : public UpdateListener {
public:
    void update_started(std::shared_ptr<Device> device, const update_status_t& status) override;
    void update_progress(std::shared_ptr<Device> device, const update_status_t& status) override;
    void component_update_complete(std::shared_ptr<Device> device, const update_status_t& status) override;
    void update_complete(std::shared_ptr<Device> device, const update_status_t& status) override;
    bool can_proceed_with_update(std::shared_ptr<Device> device, const update_status_t& status) override;
};

}  // namespace ulvor::dci
