#pragma once
// USBIO: the control requests, configuration descriptor and reset through which USB
// firmware updates drive a device in firmware-update mode. PUSBIO is its Linux form over
// the platform USB layer (libusb on a usbfs node, or a simulated device), for the
// device-firmware-upgrade interface only. Driven from the update thread only; owned by
// its creator. Destroying it closes the device.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dci/common/result.h"

namespace ulvor::platform::usb {
class UsbDevice;
}

namespace ulvor::dci {

struct usb_setup_packet_t {
    std::uint8_t direction = 0;  // 0 host-to-device (OUT), 1 device-to-host (IN)
    std::uint8_t type = 0;       // 0 standard, 1 class, 2 vendor
    std::uint8_t recipient = 0;  // 0 device, 1 interface, 2 endpoint, 3 other
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;

    // bmRequestType: direction in bit 7, type in bits 6-5, recipient in bits 4-0.
    std::uint8_t request_type() const {
        return static_cast<std::uint8_t>((direction & 1) << 7 | (type & 3) << 5 | (recipient & 0x1F));
    }
};

class USBIO {
public:
    // For IN requests `in` receives up to `in_length` bytes; for OUT requests `out` is the
    // data stage. The length of the data stage is the length of the buffer passed.
    virtual result_e control_request(const usb_setup_packet_t& setup, const std::uint8_t* out, std::uint32_t out_length,
                                     std::uint8_t* in, std::uint32_t in_length, std::uint32_t& transferred) = 0;
    virtual result_e get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) = 0;
    virtual result_e reset_device() = 0;
    // Not offered by PUSBIO: NotImplemented.
    virtual result_e reenumerate() = 0;
    virtual result_e claim_interface(std::uint8_t interface_number) = 0;
    // Whether the interface is held by another driver; PUSBIO answers false.
    virtual bool is_kernel_driver_active() = 0;
    virtual ~USBIO() = default;

    // The number of the first interface with the class and subclass (and, when a list is
    // given, one of its protocols) in a configuration descriptor.
    static result_e find_interface_number(const std::vector<std::uint8_t>& configuration, std::uint8_t interface_class,
                                          std::uint8_t interface_subclass,
                                          const std::optional<std::vector<std::uint8_t>>& protocols,
                                          std::uint8_t& interface_number);
};

// The class and subclass of the device-firmware-upgrade interface.
inline constexpr std::uint8_t kDfuInterfaceClass = 0xFE;
inline constexpr std::uint8_t kDfuInterfaceSubclass = 0x01;

// Time limits of requests to a device in firmware-update mode: a control request may take
// 2000 ms; reading the configuration descriptor and a reset are bounded too, so that a
// device that stops answering cannot hang the update thread.
inline constexpr std::chrono::milliseconds kControlRequestTimeout{2000};
// The largest configuration descriptor a USBIO reads.
inline constexpr std::size_t kMaxConfigurationDescriptor = 16384;

// Checks a configuration descriptor as read (at most kMaxConfigurationDescriptor bytes):
// more than 8 bytes, a configuration descriptor's length and type, and a total length
// equal to the size read; else IoBadDescriptor, with an error line that names `context`.
result_e check_configuration_descriptor(const std::vector<std::uint8_t>& descriptor, const char* context);
inline constexpr std::chrono::milliseconds kDescriptorRequestTimeout{5000};

// A USB device in firmware-update mode, as discovery found it.
struct usb_dfu_device_t {
    std::string syspath;  // the USB device's
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};
// Opens the USBIO of such a device when the program reaches it another way than over its
// usbfs node (a driver that holds the device); null leaves the device to PUSBIO. Throws as
// the USBIO constructors do when the device is the opener's but cannot be opened. Called
// on the update thread.
using usb_dfu_io_opener_t = std::function<std::unique_ptr<USBIO>(const usb_dfu_device_t&)>;

class PUSBIO : public USBIO {
public:
    // Opens the usbfs node (dci_system_error on failure); anything but the DFU interface
    // throws dci_exception InvalidParameter.
    PUSBIO(const std::string& path, std::uint8_t interface_class, std::uint8_t interface_subclass);
    PUSBIO(std::unique_ptr<platform::usb::UsbDevice> device, std::uint8_t interface_class,
           std::uint8_t interface_subclass);
    ~PUSBIO() override;

    result_e control_request(const usb_setup_packet_t& setup, const std::uint8_t* out, std::uint32_t out_length,
                             std::uint8_t* in, std::uint32_t in_length, std::uint32_t& transferred) override;
    result_e get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) override;
    result_e reset_device() override;
    result_e reenumerate() override;
    result_e claim_interface(std::uint8_t interface_number) override;
    bool is_kernel_driver_active() override;

private:
    result_e fail(std::error_code error);

    std::unique_ptr<platform::usb::UsbDevice> device_;
    bool removed_ = false;
};

}  // namespace ulvor::dci
