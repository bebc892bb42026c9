#pragma once
// The USB dongle driver for CSR BlueCore Bluetooth dongles, one build for both driver
// names (UsbDfu32, UsbDfu64): the driver object with its name prefix and link numbers,
// and one DongleDevice per dongle, attached above the bus's physical device. The
// plug-and-play source calls add_device() and then sends the device its requests; user
// mode reaches it through its link. Any thread may call; the driver outlives its devices.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/wdm/device.h"
#include "platform/wdm/status.h"

namespace ulvor::usbdfu {

namespace wdm = platform::wdm;

class DongleDevice;

class UsbDfuDriver {
 public:
  // Reads "FDName" below the service's "Parameters" key (default "CSR").
  // STATUS_INVALID_PARAMETER when the service name does not fit its buffer.
  wdm::NTSTATUS driver_entry(std::string_view registry_path);

  // Creates the device for a dongle. `physical_name` names the bus's device (its
  // instance path, for the device interface and the hardware key "IdleTime" lives in).
  wdm::NTSTATUS add_device(std::shared_ptr<wdm::Device> physical, const std::string& physical_name,
                           std::shared_ptr<DongleDevice>& device);

  const std::string& fd_name() const { return m_fd_name; }

  // The link number table: lowest free number, or -1.
  int take_link_number();
  void free_link_number(int number);

 private:
  std::string m_fd_name{"CSR"};
  std::mutex m_links_lock;
  std::uint32_t m_links_in_use[256] = {};
};

// The registry paths the driver uses, below HKEY_LOCAL_MACHINE.
inline constexpr std::string_view kServicesKey = "SYSTEM\\CurrentControlSet\\Services";
inline constexpr std::string_view kControlKey = "SYSTEM\\CurrentControlSet\\Control";
inline constexpr std::string_view kEnumKey = "SYSTEM\\CurrentControlSet\\Enum";

}  // namespace ulvor::usbdfu
