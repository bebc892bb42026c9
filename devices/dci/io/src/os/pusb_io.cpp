#include <algorithm>
#include <cstring>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/io/usb_io.h"
#include "dci/io/io_errors.h"
#include "platform/usb/usbfs_device.h"

namespace ulvor::dci {

namespace {

constexpr std::uint8_t kConfigurationDescriptorLength = 9;
constexpr std::uint8_t kConfigurationDescriptorType = 2;

std::unique_ptr<platform::usb::UsbDevice> open_node(const std::string& path) {
    std::error_code error;
    auto device = platform::usb::open_usbfs(path, error);
    if (!device) {
        GlobalLogger::error("PDeviceIO::open_file(): PDeviceIO could not CreateFile for path '{}': {}", path, error);
        throw dci_system_error(error, "PDeviceIO could not CreateFile");
    }
    return device;
}

}  // namespace

result_e check_configuration_descriptor(const std::vector<std::uint8_t>& d, const char* context) {
    if (d.size() <= 8) {
        GlobalLogger::error("{}: config descriptor too small [{}]", context, d.size());
        return result_e::IoBadDescriptor;
    }
    if (d[0] != kConfigurationDescriptorLength || d[1] != kConfigurationDescriptorType) {
        GlobalLogger::error("{}: size does not match or type is not Configuration [{}, {:#4x}]", context, d[0], d[1]);
        return result_e::IoBadDescriptor;
    }
    const std::size_t total = static_cast<std::size_t>(d[2] | d[3] << 8);
    if (total != d.size()) {
        GlobalLogger::error("{}: config size does not match ({} vs {})", context, d.size(), total);
        return result_e::IoBadDescriptor;
    }
    return result_e::Success;
}

PUSBIO::PUSBIO(const std::string& path, std::uint8_t interface_class, std::uint8_t interface_subclass)
    : PUSBIO(open_node(path), interface_class, interface_subclass) {}

PUSBIO::PUSBIO(std::unique_ptr<platform::usb::UsbDevice> device, std::uint8_t interface_class,
               std::uint8_t interface_subclass)
    : device_(std::move(device)) {
    if (!device_) {
        throw dci_system_error(std::make_error_code(std::errc::no_such_device), "PDeviceIO could not CreateFile");
    }
    if (interface_class != kDfuInterfaceClass || interface_subclass != kDfuInterfaceSubclass) {
        device_.reset();
        throw dci_exception(result_e::InvalidParameter, "PUSBIO on Windows only supports DFU interface");
    }
}

PUSBIO::~PUSBIO() = default;

result_e PUSBIO::fail(std::error_code error) {
    const result_e r = os::io_result(error);
    if (r == result_e::DeviceRemoved) {
        removed_ = true;
    }
    return r;
}

result_e PUSBIO::control_request(const usb_setup_packet_t& setup, const std::uint8_t* out, std::uint32_t out_length,
                                 std::uint8_t* in, std::uint32_t in_length, std::uint32_t& transferred) {
    transferred = 0;
    const platform::usb::control_setup_t s{setup.request_type(), setup.request, setup.value, setup.index};
    result_e r = removed_ ? result_e::DeviceRemoved : result_e::Success;
    if (r == result_e::Success) {
        std::size_t n = 0;
        std::error_code e;
        if (setup.direction == 1) {
            std::fill_n(in, in_length, 0);
            e = device_->control_transfer(s, {in, in_length}, kControlRequestTimeout, n);
        } else {
            // The data stage is sent as given; libusb takes it through a mutable span.
            std::vector<std::uint8_t> data(out, out + out_length);
            e = device_->control_transfer(s, data, kControlRequestTimeout, n);
        }
        r = fail(e);
        if (r == result_e::Success) {
            transferred = static_cast<std::uint32_t>(n);
        }
    }
    if (r != result_e::Success) {
        GlobalLogger::error(
            "PUSBIO::control_request: failed [{}], bmRequestType: {:#04x}, bRequest: {:#04x}, wValue: {:#06x}, "
            "wIndex: {:#06x}",
            r, s.request_type, s.request, s.value, s.index);
    }
    return r;
}

result_e PUSBIO::get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) {
    if (removed_) {
        return result_e::DeviceRemoved;
    }
    std::vector<std::uint8_t> d;
    if (const result_e r = fail(device_->get_active_configuration_descriptor(d, kDescriptorRequestTimeout));
        r != result_e::Success) {
        GlobalLogger::error("PUSBIO::get_configuration_descriptor: could not get configuration descriptor [{}]", r);
        return r;
    }
    if (d.size() > kMaxConfigurationDescriptor) {
        d.resize(kMaxConfigurationDescriptor);
    }
    descriptor = d;
    return check_configuration_descriptor(d, "PUSBIO::get_configuration_descriptor");
}

result_e PUSBIO::reset_device() {
    if (removed_) {
        return result_e::DeviceRemoved;
    }
    return fail(device_->reset_device());
}

result_e PUSBIO::reenumerate() { return result_e::NotImplemented; }

result_e PUSBIO::claim_interface(std::uint8_t) { return result_e::Success; }

bool PUSBIO::is_kernel_driver_active() { return false; }

}  // namespace ulvor::dci
