#pragma once
// What the records of one USB device's interfaces (HID, firmware-update, serial, camera,
// audio endpoint) share: each is the same device as every other record of that USB
// device, tells where the device sits on the USB tree, and refreshes its identity from
// the USB device's sysfs attributes.

#include <string>

#include "dci/device/os_interface.h"

namespace ulvor::dci {

class usb_interface_record_t : public os_interface_t {
public:
    bool is_same_device(os_interface_t& other) override {
        return !usb_syspath_.empty() && other.usb_device_path() == usb_syspath_;
    }
    std::string port_path() override { return port_; }
    std::string usb_device_path() override { return usb_syspath_; }

protected:
    usb_interface_record_t(std::string usb_syspath, std::string port)
        : usb_syspath_(std::move(usb_syspath)), port_(std::move(port)) {}

private:
    std::string usb_syspath_;
    std::string port_;
};

// The identity of the USB device the node at `syspath` belongs to, as a hub reports it;
// the identity stays as it was, with an error line, when the device can't be read.
void read_usb_identity(const std::string& syspath, hardware_id_t& id);

}  // namespace ulvor::dci
