#pragma once
// A USB device on the default control pipe, as firmware updates drive it: control
// transfers, the active configuration descriptor and a bus reset. Served by libusb on
// a usbfs node or by a simulated device. Errors are errno values in the system
// category (no_such_device once the device is gone, timed_out when a transfer's time
// limit ran out, broken_pipe when the device stalled the request).
// Used from one thread at a time; owned by whoever opened it.
#include <chrono>
#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

namespace ulvor::platform::usb {

// The most data one control transfer carries: usbfs and libusb refuse more.
inline constexpr size_t kMaxControlData = 4096;

struct control_setup_t {
  uint8_t request_type = 0;  // bmRequestType; bit 7 set for device-to-host
  uint8_t request = 0;
  uint16_t value = 0;
  uint16_t index = 0;
};

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  // One control transfer; for device-to-host requests `data` is the receive buffer and
  // its size the requested length, otherwise it is the data stage sent.
  virtual std::error_code control_transfer(const control_setup_t& setup, std::span<uint8_t> data,
                                           std::chrono::milliseconds timeout, size_t& transferred) = 0;
  // The whole active configuration descriptor (wTotalLength bytes as the device gives it).
  virtual std::error_code get_active_configuration_descriptor(std::vector<uint8_t>& descriptor,
                                                              std::chrono::milliseconds timeout) = 0;
  virtual std::error_code reset_device() = 0;
  virtual std::error_code claim_interface(uint8_t interface_number) = 0;
};

}  // namespace ulvor::platform::usb
