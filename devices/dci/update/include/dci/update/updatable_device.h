#pragma once
// What the firmware-update base needs of the device it updates. The device base
// implements it beside Device; as_device() is the same object as the listeners see it.
// Called from the update thread.

#include <cstdint>
#include <memory>

#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/common/task_queue.h"

namespace ulvor::dci {

class UpdatableDevice {
public:
    virtual ~UpdatableDevice() = default;
    virtual std::shared_ptr<Device> as_device() = 0;
    virtual result_e is_device_accessible() = 0;
    virtual device_state_e get_device_state() = 0;
    virtual device_family_e get_device_family() = 0;
    // The device's sequence number among all devices of the process.
    virtual std::uint32_t get_device_number() = 0;
    virtual bool has_update_capability() = 0;
    virtual component_t get_firmware_component() = 0;
    virtual void enter_maintenance() = 0;
    virtual void exit_maintenance() = 0;
    virtual TaskQueue& get_task_queue() = 0;
    virtual void terminate_nested_enumeration() = 0;
    virtual void restart_nested_enumeration() = 0;
    virtual void run_initial_queries() = 0;
    // Asks the owning enumerator, while it is still there, to clean up after this device
    // when it did not come back.
    virtual void check_and_cleanup_removed_device() = 0;
    // Bracket a firmware update from its first check until it is handed back: while one
    // runs, a device whose interfaces go away is kept for the update, which goes on to its
    // end. end_update answers true for a device that went away meanwhile and has not come
    // back: its enumerator removes it once the update has been handed back.
    virtual void begin_update() {}
    virtual bool end_update() { return false; }
};

}  // namespace ulvor::dci
