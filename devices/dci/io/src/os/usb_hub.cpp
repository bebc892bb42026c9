#include "dci/io/usb_hub.h"

#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "platform/sysfs/usb_sysfs.h"

namespace ulvor::dci {

namespace fs = std::filesystem;

bool USBHub::find_hub_and_device_address(const std::string& instance) {
    main_instance = instance;
    fs::path start = instance;
    std::error_code e;
    if (!fs::is_directory(start, e)) {
        if (auto r = platform::sysfs::device_directory_of_node(instance, start, sysfs_root)) {
            GlobalLogger::error("USBHub::find_hub_and_device_address: failed to get device address for {}, err={}",
                                main_instance, r);
            return false;
        }
    }
    const auto device = platform::sysfs::find_usb_device(start);
    if (!device) {
        GlobalLogger::debug("USBHub::find_hub_and_device_address: device address requested for an invalid node for {}, "
                            "err={}",
                            main_instance, std::make_error_code(std::errc::no_such_device));
        return false;
    }
    device_address = platform::sysfs::port_number(*device);
    GlobalLogger::debug("USBHub::find_hub_and_device_address: retrieved device address: {} for {}", device_address,
                        main_instance);
    if (device_address == 0) {
        GlobalLogger::debug(
            "USBHub::find_hub_and_device_address: invalid device address (0), ignore this device instance {}",
            main_instance);
        return false;
    }
    const fs::path parent = device->parent_path();
    if (!platform::sysfs::is_hub(parent)) {
        GlobalLogger::error(
            "USBHub::find_hub_and_device_address: expected node to be of class 'USB', got {} instead on {}",
            parent.filename().string(), main_instance);
        return false;
    }
    device_path = device->string();
    hub_path = parent.string();
    GlobalLogger::debug("USBHub::find_hub_and_device_address: found hub path on {}: {}", main_instance, hub_path);
    return true;
}

result_e USBHub::get_hardware_id(hardware_id_t& id) {
    GlobalLogger::info(
        "USBHub::get_hardware_id: querying hardware id for hub with main instance {}, and device address {}",
        main_instance, device_address);
    if (device_path.empty()) {
        GlobalLogger::error("USBHub::get_hardware_id: Failed to query hardware ID from the hub due to exception, path "
                            "'{}': message: '{}', instance: {}",
                            hub_path, "no device found below the hub", main_instance);
        return result_e::GenericFailure;
    }
    platform::sysfs::usb_device_attributes_t a;
    if (platform::sysfs::read_usb_device(device_path, a)) {
        GlobalLogger::error("USBHub::get_hardware_id: could not get node connection information for hub '{}', device {}",
                            hub_path, device_address);
        return result_e::DeviceRemoved;
    }
    if (a.manufacturer.empty()) {
        GlobalLogger::debug("USBHub::get_hardware_id: no manufacturer string available in the USB descriptor");
    }
    if (a.product.empty()) {
        GlobalLogger::debug("USBHub::get_hardware_id: no product string available in the USB descriptor");
    }
    if (a.serial.empty()) {
        GlobalLogger::debug("USBHub::get_hardware_id: no serial number string available in the USB descriptor");
    }
    id = {};
    id.vendor_id = a.vendor_id;
    id.product_id = a.product_id;
    id.version_number = a.version;
    id.vendor_name = a.manufacturer;
    id.product_name = a.product;
    id.serial_number = a.serial;
    return result_e::Success;
}

}  // namespace ulvor::dci
