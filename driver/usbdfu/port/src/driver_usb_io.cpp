/*
 * Turns USBIO calls for a dongle in firmware-update mode into device-control requests on the
 * driver's link, and the driver's statuses into result_e values. The constructor opens the link
 * into file_, and later requests go through that handle. A status passes through errno_of and
 * error_of, then through dci::os::io_result in result_of, which sets removed_ once the result is
 * DeviceRemoved. From then on control requests, descriptor reads and resets answer DeviceRemoved
 * without asking the driver. Nothing clears removed_, so a dongle that comes back needs a new
 * DriverUSBIO.
 */
#include "usbdfu/port/driver_usb_io.h"

#include <cerrno>
#include <cstring>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/io/io_errors.h"

namespace ulvor::usbdfu::port {

namespace wdm = platform::wdm;

// Several statuses share one errno value, so the status cannot be recovered from it. A status
// without a case of its own reads as EIO, a plain I/O error.
int errno_of(wdm::NTSTATUS status) {
    switch (status) {
        case wdm::STATUS_SUCCESS: return 0;
        case wdm::STATUS_PENDING: return EINPROGRESS;
        case wdm::STATUS_DEVICE_BUSY: return EBUSY;
        // The bus answers a stalled control transfer this way.
        case wdm::STATUS_UNSUCCESSFUL: return EPIPE;
        case wdm::STATUS_INVALID_HANDLE: return EBADF;
        case wdm::STATUS_INVALID_PARAMETER:
        case wdm::STATUS_INVALID_DEVICE_REQUEST:
        case wdm::STATUS_BUFFER_TOO_SMALL: return EINVAL;
        // ENODEV ends as DeviceRemoved, which result_of remembers for good. A status moved into
        // this group therefore shuts the object down after its first occurrence, so only statuses
        // that mean the dongle is gone belong here.
        case wdm::STATUS_NO_SUCH_DEVICE:
        case wdm::STATUS_DELETE_PENDING:
        case wdm::STATUS_DEVICE_NOT_CONNECTED:
        case wdm::STATUS_OBJECT_NAME_NOT_FOUND: return ENODEV;
        case wdm::STATUS_NO_MEMORY:
        case wdm::STATUS_INSUFFICIENT_RESOURCES: return ENOMEM;
        case wdm::STATUS_DATA_OVERRUN: return EOVERFLOW;
        case wdm::STATUS_DEVICE_DATA_ERROR: return EIO;
        case wdm::STATUS_NOT_SUPPORTED: return EOPNOTSUPP;
        case wdm::STATUS_CANCELLED: return ECANCELED;
        case wdm::STATUS_INVALID_DEVICE_STATE: return EIO;
        default: return EIO;
    }
}

std::error_code error_of(wdm::NTSTATUS status) { return {errno_of(status), std::system_category()}; }

std::string dfu_link_name(const std::string& prefix, int n) { return prefix + "DFU" + std::to_string(n); }

DriverUSBIO::DriverUSBIO(const std::string& link, std::uint8_t interface_class, std::uint8_t interface_subclass) {
    const wdm::NTSTATUS status = wdm::front::File::open(link, file_);
    if (!wdm::NT_SUCCESS(status)) {
        const auto error = error_of(status);
        dci::GlobalLogger::error("PDeviceIO::open_file(): PDeviceIO could not CreateFile for path '{}': {}", link,
                                 error);
        throw dci::dci_system_error(error, "PDeviceIO could not CreateFile");
    }
    // Checked after the open, so a missing link throws dci_system_error even when the interface is
    // wrong as well.
    if (interface_class != dci::kDfuInterfaceClass || interface_subclass != dci::kDfuInterfaceSubclass) {
        file_.reset();
        throw dci::dci_exception(dci::result_e::InvalidParameter, "PUSBIO on Windows only supports DFU interface");
    }
}

DriverUSBIO::~DriverUSBIO() = default;

// Statuses of the driver must pass through here to be noticed as a removal. The open in the
// constructor does not need it, since it throws instead.
dci::result_e DriverUSBIO::result_of(wdm::NTSTATUS status) {
    const dci::result_e r = dci::os::io_result(status == wdm::STATUS_SUCCESS ? std::error_code{} : error_of(status));
    if (r == dci::result_e::DeviceRemoved) {
        removed_ = true;
    }
    return r;
}

dci::result_e DriverUSBIO::control_request(const dci::usb_setup_packet_t& setup, const std::uint8_t* out,
                                           std::uint32_t out_length, std::uint8_t* in, std::uint32_t in_length,
                                           std::uint32_t& transferred) {
    // Stays 0 on failure and for OUT requests, even successful ones; only a successful IN request
    // sets it.
    transferred = 0;
    const bool to_host = setup.direction == 1;
    // An OUT request of 64 bytes gives 70 bytes of input; an IN request sends the 6 header bytes
    // alone. wValue and wIndex go low byte first, so wValue 0x0102 becomes 02 01.
    std::vector<std::uint8_t> input(kControlHeaderLength + (to_host ? 0 : out_length), 0);
    input[0] = setup.request_type();
    input[1] = setup.request;
    input[2] = static_cast<std::uint8_t>(setup.value);
    input[3] = static_cast<std::uint8_t>(setup.value >> 8);
    input[4] = static_cast<std::uint8_t>(setup.index);
    input[5] = static_cast<std::uint8_t>(setup.index >> 8);
    if (!to_host && out_length > 0) {
        std::memcpy(input.data() + kControlHeaderLength, out, out_length);
    }
    // Tested only after the header is built, because the failure log below reads input[0] and
    // input[1] for a removed dongle too.
    dci::result_e r = removed_ ? dci::result_e::DeviceRemoved : dci::result_e::Success;
    if (r == dci::result_e::Success) {
        if (to_host) {
            // A short answer or a failed request leaves zeros behind it, not the caller's old
            // bytes. The buffer must hold in_length bytes.
            std::fill_n(in, in_length, 0);
        }
        const auto operation = file_->device_control(kInterfaceClassRequest, input, to_host ? in_length : 0);
        // STATUS_CANCELLED alone does not tell a passed limit from another cancellation, so
        // timed_out() decides. The timeout bypasses result_of and leaves removed_ as it was.
        const wdm::NTSTATUS status = operation->wait(dci::kControlRequestTimeout);
        // Cancelled because the limit passed: a timeout, as PUSBIO reports it.
        r = status == wdm::STATUS_CANCELLED && operation->timed_out() ? dci::result_e::IoTimedOut : result_of(status);
        if (r == dci::result_e::Success && to_host) {
            const auto received = operation->received();
            const auto n = std::min<std::size_t>(received.size(), in_length);
            std::copy_n(received.begin(), n, in);
            transferred = static_cast<std::uint32_t>(n);
        }
    }
    if (r != dci::result_e::Success) {
        dci::GlobalLogger::error(
            "PUSBIO::control_request: failed [{}], bmRequestType: {:#04x}, bRequest: {:#04x}, wValue: {:#06x}, "
            "wIndex: {:#06x}",
            r, input[0], input[1], setup.value, setup.index);
    }
    return r;
}

dci::result_e DriverUSBIO::get_configuration_descriptor(std::vector<std::uint8_t>& descriptor) {
    if (removed_) {
        return dci::result_e::DeviceRemoved;
    }
    std::vector<std::uint8_t> d;
    const wdm::NTSTATUS status =
        file_->control(kGetConfigurationDescriptor, {}, static_cast<std::uint32_t>(dci::kMaxConfigurationDescriptor), d);
    if (const dci::result_e r = result_of(status); r != dci::result_e::Success) {
        dci::GlobalLogger::error("PUSBIO::get_configuration_descriptor: could not get configuration descriptor [{}]", r);
        return r;
    }
    // Handed over before the check, so a descriptor that fails it still reaches the caller along
    // with the error. When the driver's request fails, the caller's vector is left untouched.
    descriptor = d;
    return dci::check_configuration_descriptor(d, "PUSBIO::get_configuration_descriptor");
}

dci::result_e DriverUSBIO::reset_device() {
    if (removed_) {
        return dci::result_e::DeviceRemoved;
    }
    std::vector<std::uint8_t> none;
    return result_of(file_->control(kResetUsbPort, {}, 0, none));
}

dci::result_e DriverUSBIO::reenumerate() { return dci::result_e::NotImplemented; }

// Succeeds for any interface number and sends nothing to the driver; the constructor has already
// limited the object to the DFU interface.
dci::result_e DriverUSBIO::claim_interface(std::uint8_t) { return dci::result_e::Success; }

bool DriverUSBIO::is_kernel_driver_active() { return false; }

}  // namespace ulvor::usbdfu::port
