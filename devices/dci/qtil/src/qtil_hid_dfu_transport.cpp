#include "dci/qtil/qtil_hid_dfu_transport.h"

#include <algorithm>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {
namespace {

constexpr std::uint8_t clear_status_command = 0x04;
constexpr std::uint8_t reset_command = 0xFF;
constexpr std::uint8_t download_marker = 0x01;

}  // namespace

QtilHidDfuTransport::QtilHidDfuTransport(std::unique_ptr<HIDDeviceIO> io) : io_(std::move(io)) {
    if (!io_) {
        throw dci_exception(result_e::GenericFailure, "QtilHidDfuTransport: no HID interface");
    }
    report_length_ = static_cast<std::uint16_t>(io_->get_feature_report_length());
    if (report_length_ < smallest_report) {
        GlobalLogger::error("QtilHidDfuTransport::QtilHidDfuTransport: feature report size appear to be too small: {}",
                            report_length_);
        throw dci_exception(result_e::GenericFailure, "QtilHidDfuTransport: unexpectedly small feature report size");
    }
    report_.resize(std::max(report_length_, status_report_length));
    transfer_size_ = report_length_ - block_header;
}

QtilHidDfuTransport::~QtilHidDfuTransport() = default;

result_e QtilHidDfuTransport::get_state_and_status(std::uint8_t& state, std::uint8_t& status) {
    std::fill(report_.begin(), report_.end(), 0);
    report_[0] = status_report_id;
    const auto r = io_->get_feature(report_.data(), status_report_length);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilHidDfuTransport: failed to get feature (get_state_and_status): {}", r);
        return r;
    }
    status = report_[1];
    state = report_[5];
    const std::uint32_t timeout = report_[2] | (report_[3] << 8) | (report_[4] << 16);
    poll_timeout_ = std::chrono::milliseconds{timeout};
    GlobalLogger::debug("QtilHidDfuTransport: status: {}, dfu state: {}, timeout: {}", status, state, timeout);
    return result_e::Success;
}

result_e QtilHidDfuTransport::clear_device_status() {
    const std::uint8_t report[2] = {control_report_id, clear_status_command};
    const auto r = io_->set_feature(report, sizeof report);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilHidDfuTransport: failed to set feature (clear_device_status): {}", r);
    } else {
        GlobalLogger::info("QtilHidDfuTransport: clear_device_status succeeded [{}]", r);
    }
    return r;
}

result_e QtilHidDfuTransport::send_fw_data(const std::uint8_t* data, std::uint32_t length, std::uint16_t block_number) {
    if (length > transfer_size_ || (length > 0 && data == nullptr)) {
        GlobalLogger::error("QtilHidDfuTransport: block of {} bytes does not fit the transfer size {}", length,
                            transfer_size_);
        return result_e::InvalidParameter;
    }
    std::fill(report_.begin(), report_.end(), 0);
    report_[0] = download_report_id;
    report_[1] = download_marker;
    report_[2] = static_cast<std::uint8_t>(block_number);
    report_[3] = static_cast<std::uint8_t>(block_number >> 8);
    report_[4] = static_cast<std::uint8_t>(length);
    report_[5] = static_cast<std::uint8_t>(length >> 8);
    if (length > 0) {
        std::copy_n(data, length, report_.begin() + block_header);
    }
    const auto r = io_->set_feature(report_.data(), report_length_);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilHidDfuTransport: failed to set feature (send_fw_data): {}", r);
    }
    return r;
}

result_e QtilHidDfuTransport::reset_device() {
    if (reset_sent_) {
        GlobalLogger::info("QtilHidDfuTransport:  hid dfu: reset command was already sent to device");
        return result_e::Success;
    }
    GlobalLogger::info("QtilHidDfuTransport: reboot device from DFU into regular mode");
    const std::uint8_t report[2] = {control_report_id, reset_command};
    const auto r = io_->set_feature(report, sizeof report);
    if (r == result_e::IoSyncTimeOut) {
        GlobalLogger::info("QtilHidDfuTransport: reset_device returned IoSyncTimeOut (expected on Linux)");
    } else if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("QtilHidDfuTransport: reset_device returned DeviceRemoved (expected on BSD)");
    } else if (r != result_e::Success) {
        GlobalLogger::error("QtilHidDfuTransport: failed to set feature (reset_device): {}", r);
        return r;
    }
    reset_sent_ = true;
    return result_e::Success;
}

}  // namespace ulvor::dci
