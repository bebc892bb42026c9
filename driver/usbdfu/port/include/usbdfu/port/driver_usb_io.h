#pragma once
// USBIO over the dongle driver: a dongle in firmware-update mode opened through its link
// ("CSRDFU<n>") and driven by the driver's device-control requests, as the device library
// drives PUSBIO. The driver's NTSTATUS becomes the errno value the platform layers give,
// so every result reads as PUSBIO's. Driven from the update thread only; destroying it
// closes the link.

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "dci/io/usb_io.h"
#include "platform/wdm/front.h"
#include "platform/wdm/status.h"

namespace ulvor::usbdfu::port {

// The driver's codes this form sends.
inline constexpr std::uint32_t kGetConfigurationDescriptor = 0x220010;
inline constexpr std::uint32_t kResetUsbPort = 0x220018;
inline constexpr std::uint32_t kInterfaceClassRequest = 0x220038;
// bmRequestType, bRequest, wValue and wIndex in front of the OUT data.
inline constexpr std::size_t kControlHeaderLength = 6;

// The errno value of a driver status (0 for success).
int errno_of(platform::wdm::NTSTATUS status);
// As the platform layers report errors: the errno value in the system category.
std::error_code error_of(platform::wdm::NTSTATUS status);

// The link of the dongle numbered `n` in firmware-update mode, for the driver's prefix.
std::string dfu_link_name(const std::string& prefix, int n);

class DriverUSBIO : public dci::USBIO {
public:
    // Opens `link` (dci_system_error when it cannot be opened); anything but the DFU
    // interface throws dci_exception InvalidParameter, as PUSBIO does.
    DriverUSBIO(const std::string& link, std::uint8_t interface_class, std::uint8_t interface_subclass);
    ~DriverUSBIO() override;

    dci::result_e control_request(const dci::usb_setup_packet_t& setup, const std::uint8_t* out,
                                  std::uint32_t out_length, std::uint8_t* in, std::uint32_t in_length,
                                  std::uint32_t& transferred) override;
    dci::result_e get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) override;
    dci::result_e reset_device() override;
    dci::result_e reenumerate() override;
    dci::result_e claim_interface(std::uint8_t interface_number) override;
    bool is_kernel_driver_active() override;

private:
    dci::result_e result_of(platform::wdm::NTSTATUS status);

    std::unique_ptr<platform::wdm::front::File> file_;
    bool removed_ = false;
};

}  // namespace ulvor::usbdfu::port
