// The device's searches for its serial port and its camera settings: the same interface
// search as the HID and firmware-update interfaces, over the interfaces the interface map
// holds for the device.

#include "dci/common/errors.h"
#include "dci/common/video_settings.h"
#include "dci/device/cdevice.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

std::unique_ptr<RawDeviceIO> CDevice::create_com_port_interface(unsigned read_length) {
    std::unique_ptr<RawDeviceIO> out;
    search_interfaces([&](os_interface_t& iface) {
        auto* com = dynamic_cast<com_interface_t*>(&iface);
        if (com == nullptr) {
            return false;
        }
        out = com->create_com_io(read_length);
        return out != nullptr;
    });
    if (!out) {
        throw dci_exception(result_e::DeviceIsInaccessible, "Could not find COM I/O interface");
    }
    return out;
}

std::unique_ptr<IVideoSettings> CDevice::create_video_settings_interface() {
    std::unique_ptr<IVideoSettings> out;
    search_interfaces([&](os_interface_t& iface) {
        auto* video = dynamic_cast<video_interface_t*>(&iface);
        if (video == nullptr) {
            return false;
        }
        // An empty answer (the camera did not open) leaves the search to try again.
        out = video->create_settings();
        return out != nullptr;
    });
    if (!out) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            "Could not find Video I/O interface or create Video Settings interface");
    }
    return out;
}

}  // namespace ulvor::dci
