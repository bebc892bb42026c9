#include "dci/qtil/qtil_component_device.h"

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

hardware_id_t identity_of(const component_info_t& info) {
    hardware_id_t id;
    id.vendor_id = info.vid;
    id.product_id = info.pid;
    id.version_number = info.bcd;
    id.vendor_name = info.vendor_name;
    id.product_name = info.product_name;
    id.serial_number = info.serial_number;
    return id;
}

}  // namespace

QtilComponentDevice::QtilComponentDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator,
                                         std::weak_ptr<CDevice> parent, const component_info_t& info)
    : CDevice(std::move(enumerator), std::move(parent), internal_device_details_t(identity_of(info)),
              device_family_e::Qtil, device_connection_e::USB),
      info_(info) {}

device_connection_e QtilComponentDevice::get_device_connection() {
    switch (info_.interface) {
    case 0:
        GlobalLogger::error("QtilComponentDevice::get_device_connection ExtFlash type of connection is unsupported, "
                            "continue emulating USB connection");
        return device_connection_e::USB;
    case 1: return device_connection_e::AnalogJack;
    default: return device_connection_e::USB;
    }
}

std::shared_ptr<FirmwareUpdate> QtilComponentDevice::get_fwupdate_interface() {
    return keep_firmware_update([this] {
        return std::make_shared<QtilComponentDeviceFirmwareUpdate>(
            std::static_pointer_cast<QtilComponentDevice>(shared_from_this()), info_);
    });
}

void QtilComponentDevice::query_details() {
    details().set_firmware_version(info_.version);
    details().set_protocol_serial(info_.serial_number, [this](const std::string& s) { return validate_serial_number(s); });
}

QtilComponentDeviceFirmwareUpdate::QtilComponentDeviceFirmwareUpdate(std::shared_ptr<QtilComponentDevice> device,
                                                                     const component_info_t& info)
    : CFirmwareUpdate(std::move(device)), info_(info) {}

fw_update_capabilities_t QtilComponentDeviceFirmwareUpdate::get_update_capabilities(component_type_e) {
    fw_update_capabilities_t capabilities;
    capabilities.requires_usb_connection = info_.upgrade_type == usb_only_upgrade_type;
    return capabilities;
}

}  // namespace ulvor::dci
