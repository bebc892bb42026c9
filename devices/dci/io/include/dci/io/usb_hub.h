#pragma once
// The USB identity of an interface that is not HID (a device in firmware-update mode, a
// serial port, a camera): the hub port the device hangs on and the device's descriptor
// numbers and strings. On Linux the kernel reads these from the hub port when the device
// arrives and keeps them in sysfs, so the query walks sysfs from the interface's node up
// to its USB device and the hub above it. A plain object, built empty by its caller and
// used from one thread.

#include <cstdint>
#include <filesystem>
#include <string>

#include "dci/common/hardware_id.h"
#include "dci/common/result.h"

namespace ulvor::dci {

class USBHub {
public:
    // `instance` is the interface's device node (/dev/ttyACM0) or its sysfs directory.
    // Fills device_address, hub_path and device_path; false when the device is not below
    // a hub or has no port number.
    bool find_hub_and_device_address(const std::string& instance);
    // Needs a successful find_hub_and_device_address; never throws.
    result_e get_hardware_id(hardware_id_t& id);

    // The device's port on its hub.
    std::uint32_t device_address = 0;
    std::string main_instance;
    std::string hub_path;
    std::string device_path;
    // Where sysfs is mounted; tests give a tree of their own.
    std::filesystem::path sysfs_root = "/sys";
};

}  // namespace ulvor::dci
