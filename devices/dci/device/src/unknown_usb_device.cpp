/*
 * Builds a USB device of family Unknown whose details come from nothing but its hardware id.
 */
#include "dci/device/unknown_usb_device.h"

namespace ulvor::dci {

PUnknownUsbDevice::PUnknownUsbDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const hardware_id_t& id)
    : CDevice(std::move(enumerator), internal_device_details_t(id), device_family_e::Unknown, 1,
              device_connection_e::USB) {}

}  // namespace ulvor::dci
