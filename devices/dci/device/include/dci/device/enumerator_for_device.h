#pragma once
// What a device sees of the enumerator that found it, which implements it: events sent to
// the listeners, the filter, nested devices and the device's system interfaces.

#include <functional>
#include <memory>

#include "dci/common/enumerator_event.h"
#include "dci/common/hardware_id.h"
#include "dci/common/result.h"
#include "dci/device/os_interface.h"

namespace ulvor::dci {

class CDevice;

// What a device sees of its enumerator. Called from device threads and the update thread.
class EnumerationDeviceInterface {
public:
    virtual ~EnumerationDeviceInterface() = default;
    virtual void send_event(const enumerator_event_t& event, std::shared_ptr<CDevice> device) = 0;
    virtual result_e apply_device_filter(const hardware_id_t& id) = 0;
    virtual void remove_nested_device(std::shared_ptr<CDevice> device) = 0;
    virtual void add_nested_device(std::shared_ptr<CDevice> device) = 0;
    virtual void check_and_cleanup_removed_device(std::shared_ptr<CDevice> device) = 0;
    // The device's firmware update has ended: true for a device whose interfaces went away
    // while it ran and that is not awaited back from a planned reboot, which the enumerator
    // then takes out and removes on its own thread.
    virtual bool update_ended(std::shared_ptr<CDevice>) { return false; }
    virtual void for_each_interface(CDevice* device, const std::function<void(os_interface_t&)>& visitor) = 0;
};

}  // namespace ulvor::dci
