#pragma once
// The bus below a function driver for a real USB device: a wdm::Device that takes the
// driver's URB requests, port resets and plug-and-play queries and runs them as libusb
// transfers on the device's usbfs node, completing each request from libusb's event
// thread. Interfaces are claimed when a configuration selects them, the kernel's own
// driver (btusb for a Bluetooth dongle) detached while they are held. Its capabilities
// map the sleeping states S1 to S3 to D2 (USB suspend) and S4, S5 to D3; a device power
// request below D0 lets the kernel suspend the device when idle, D0 wakes it. The
// translations it makes are pure functions, declared here for their tests. Any thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/usb/urb.h"
#include "platform/wdm/device.h"

namespace ulvor::platform::usb {

// The setup packet of a default-pipe URB (a descriptor read, a class or vendor request);
// nothing for other URBs.
struct default_pipe_setup_t {
  std::uint8_t request_type = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
};
std::optional<default_pipe_setup_t> default_pipe_setup(const Urb& urb);

// A libusb transfer status (LIBUSB_TRANSFER_*) or error (LIBUSB_ERROR_*) as the bus
// reports it.
struct bus_status_t {
  wdm::USBD_STATUS usbd = wdm::USBD_STATUS_SUCCESS;
  wdm::NTSTATUS status = wdm::STATUS_SUCCESS;
  bool operator==(const bus_status_t&) const = default;
};
bus_status_t bus_status_of_transfer(int libusb_transfer_status);
bus_status_t bus_status_of_error(int libusb_error);

// The packet lengths of an isochronous URB: each packet runs from its offset to the next
// one's (the last to the end of the buffer); a write's short rest is one packet more.
std::vector<std::uint32_t> iso_packet_lengths(const Urb& urb);

// The capabilities reported for a device: S0 is D0, S1 to S3 are D2, S4 and S5 are D3.
wdm::DeviceCapabilities bus_capabilities(bool surprise_removal_ok);

// Opens the usbfs node (/dev/bus/usb/BBB/DDD); null with the error when it cannot.
std::shared_ptr<wdm::Device> open_libusb_bus(const std::string& usbfs_path, std::error_code& error);

}  // namespace ulvor::platform::usb
