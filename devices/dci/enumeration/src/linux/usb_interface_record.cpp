/*
 * Fills a hardware id from the udev device tree for the USB device behind a sysfs path. Both ways
 * of failing, no USB device found and an exception, end in one error line instead of reaching the
 * caller.
 */
#include "dci/enumeration/usb_interface_record.h"

#include "dci/common/logger.h"
#include "platform/udev/device_tree.h"

namespace ulvor::dci {

namespace udev = platform::udev;

void read_usb_identity(const std::string& syspath, hardware_id_t& id) {
    result_e result = result_e::Success;
    try {
        auto tree = udev::open_udev_tree();
        // Nothing is written to `id` when the path has no USB device, so the caller's values stay;
        // with no return value, only the log reports the failure.
        if (auto usb = tree->usb_device_of(syspath)) {
            id.vendor_id = usb->vendor_id;
            id.product_id = usb->product_id;
            id.version_number = usb->version;
            id.vendor_name = usb->manufacturer;
            id.product_name = usb->product;
            id.serial_number = usb->serial;
        } else {
            result = result_e::DeviceRemoved;
        }
    } catch (const std::exception& e) {
        GlobalLogger::debug("NonHIDDeviceInterface::query_hardware_id_from_hub: could not read '{}': {}", syspath,
                            e.what());
        result = result_e::GenericFailure;
    }
    if (result != result_e::Success) {
        GlobalLogger::error(
            "NonHIDDeviceInterface::query_hardware_id_from_hub: failed to retrieve information about the USB "
            "interface, res={}",
            result);
    }
}

}  // namespace ulvor::dci
