#include "dci/qtil/legacy_dfu_transport.h"

#include <algorithm>
#include <thread>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/usb_io.h"
#include "platform/usb/usb_device.h"

namespace ulvor::dci {
namespace {

enum : std::uint8_t { DFU_DETACH = 0, DFU_DNLOAD = 1, DFU_GETSTATUS = 3, DFU_CLRSTATUS = 4 };
constexpr std::uint8_t class_type = 1;
constexpr std::uint8_t interface_recipient = 1;
constexpr std::uint32_t status_length = 6;
// DFU 1.0 runtime, DFU mode, and DFU 1.1 runtime.
const std::vector<std::uint8_t> dfu_protocols{0x00, 0x02, 0x01};

}  // namespace

LegacyDfuTransport::LegacyDfuTransport(std::unique_ptr<USBIO> io)
    : LegacyDfuTransport(std::move(io), [] { return clock_t::now(); },
                         [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }) {}

LegacyDfuTransport::LegacyDfuTransport(std::unique_ptr<USBIO> io, std::function<clock_t::time_point()> now,
                                       std::function<void(std::chrono::milliseconds)> sleep)
    : io_(std::move(io)), now_(std::move(now)), sleep_(std::move(sleep)) {
    construct();
}

LegacyDfuTransport::~LegacyDfuTransport() = default;

void LegacyDfuTransport::construct() {
    if (!io_) {
        throw dci_exception(result_e::IoNoInterface, "LegacyDfuTransport could not get config descriptor");
    }
    std::vector<std::uint8_t> configuration;
    if (const auto r = io_->get_configuration_descriptor(configuration); r != result_e::Success) {
        throw dci_exception(r, "LegacyDfuTransport could not get config descriptor");
    }
    if (const auto r = get_interface_number(configuration); r != result_e::Success) {
        throw dci_exception(r, "LegacyDfuTransport could not get interface number");
    }
    if (const auto r = init_dfu_settings(configuration); r != result_e::Success) {
        throw dci_exception(r, "LegacyDfuTransport could not get DFU settings");
    }
    if (const auto r = io_->claim_interface(interface_number_); r != result_e::Success) {
        throw dci_exception(r, "LegacyDfuTransport could not claim interface");
    }
}

result_e LegacyDfuTransport::get_interface_number(const std::vector<std::uint8_t>& configuration) {
    std::uint8_t number = 0;
    const auto r = USBIO::find_interface_number(configuration, kDfuInterfaceClass, kDfuInterfaceSubclass, dfu_protocols,
                                                number);
    if (r != result_e::Success) {
        GlobalLogger::error("LegacyDfuTransport::get_interface_number: failed to find DFU interface number, res={}", r);
        return r;
    }
    interface_number_ = number;
    GlobalLogger::info("LegacyDfuTransport::get_interface_number: DFU interface detected as {}", number);
    return r;
}

result_e LegacyDfuTransport::init_dfu_settings(const std::vector<std::uint8_t>& d) {
    for (std::size_t offset = 0; offset < d.size();) {
        const std::size_t length = d[offset];
        if (length == 0 || length > d.size() - offset) {
            GlobalLogger::error("LegacyDfuTransport::init_dfu_settings: descriptor at {} with length {} breaks the "
                                "configuration of {} bytes",
                                offset, length, d.size());
            return result_e::IoBadDescriptor;
        }
        if (length >= 2 && d[offset + 1] == functional_descriptor_type) {
            if (length < functional_descriptor_length) {
                return result_e::IoBadDescriptor;
            }
            const std::uint8_t* f = d.data() + offset;
            manifestation_tolerant_ = (f[2] & 0x04) != 0;
            const std::size_t transfer = f[5] | (f[6] << 8);
            transfer_size_ = static_cast<std::uint16_t>(std::min(transfer, platform::usb::kMaxControlData));
            if (transfer > transfer_size_) {
                GlobalLogger::warning("LegacyDfuTransport::init_dfu_settings: device takes blocks of {} bytes, "
                                      "sending blocks of {}, the most one control transfer carries",
                                      transfer, transfer_size_);
            }
            const std::chrono::milliseconds detach{f[3] | (f[4] << 8)};
            if (detach < detach_timeout_) {
                detach_timeout_ = detach;
            }
            GlobalLogger::info("LegacyDfuTransport::init_dfu_settings: Manifest tolerant: {}, payload size: {}, "
                               "timeout: {} ms",
                               manifestation_tolerant_, transfer_size_, detach_timeout_.count());
            return result_e::Success;
        }
        offset += length;
    }
    return result_e::IoNoInterface;
}

result_e LegacyDfuTransport::out_request(std::uint8_t request, std::uint16_t value, const std::uint8_t* data,
                                         std::uint32_t length) {
    const usb_setup_packet_t setup{0, class_type, interface_recipient, request, value, interface_number_};
    std::uint32_t transferred = 0;
    return io_->control_request(setup, data, length, nullptr, 0, transferred);
}

result_e LegacyDfuTransport::get_state_and_status(std::uint8_t& state, std::uint8_t& status) {
    const usb_setup_packet_t setup{1, class_type, interface_recipient, DFU_GETSTATUS, 0, interface_number_};
    std::uint8_t in[status_length] = {};
    std::uint32_t transferred = 0;
    const auto r = io_->control_request(setup, nullptr, 0, in, status_length, transferred);
    if (r != result_e::Success) {
        return r;
    }
    if (transferred < status_length) {
        GlobalLogger::error("LegacyDfuTransport::get_state_and_status: unexpected packet [{}]", transferred);
        return result_e::CommandUnexpectedPacket;
    }
    status = in[0];
    poll_timeout_ = std::chrono::milliseconds{in[1] | in[2] << 8 | in[3] << 16};
    state = in[4];
    return result_e::Success;
}

result_e LegacyDfuTransport::clear_device_status() { return out_request(DFU_CLRSTATUS, 0, nullptr, 0); }

result_e LegacyDfuTransport::detach(std::chrono::milliseconds timeout) {
    return out_request(DFU_DETACH, static_cast<std::uint16_t>(timeout.count() & 0xFFFF), nullptr, 0);
}

result_e LegacyDfuTransport::detach() {
    const auto r = detach(detach_timeout_);
    return r == result_e::Success ? io_->reset_device() : r;
}

result_e LegacyDfuTransport::send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block_number) {
    const auto issued = now_();
    const auto r = out_request(DFU_DNLOAD, block_number, data, length);
    // The pause follows a failed request too: the device may still be busy with the block.
    for (auto passed = now_() - issued; passed < download_pacing; passed = now_() - issued) {
        sleep_(std::chrono::ceil<std::chrono::milliseconds>(download_pacing - passed));
    }
    return r;
}

result_e LegacyDfuTransport::reset_device() { return io_->reset_device(); }

}  // namespace ulvor::dci
