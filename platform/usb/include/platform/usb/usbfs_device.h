#pragma once
// The Linux form of UsbDevice: libusb over a usbfs node (/dev/bus/usb/BBB/DDD).
#include <memory>
#include <string>
#include <system_error>

#include "platform/usb/usb_device.h"

namespace ulvor::platform::usb {

std::unique_ptr<UsbDevice> open_usbfs(const std::string& path, std::error_code& error);

// A libusb error as an errno value.
std::error_code from_libusb_error(int libusb_error);

}  // namespace ulvor::platform::usb
