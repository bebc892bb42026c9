#include "dci/io/pdevice_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/io/io_errors.h"
#include "platform/hid/hidraw_device.h"
#include "platform/hid/report_descriptor.h"

namespace ulvor::dci {

namespace {

using platform::hid::report_descriptor_info_t;
using platform::hid::report_kind;

std::unique_ptr<platform::hid::HidDevice> open_node(const std::string& path) {
    std::error_code error;
    auto device = platform::hid::open_hidraw(path, error);
    if (!device) {
        GlobalLogger::error("PDeviceIO::open_file(): PDeviceIO could not CreateFile for path '{}': {}", path, error);
        throw dci_system_error(error, "PDeviceIO could not CreateFile");
    }
    return device;
}

report_kind kind_of(hid_report_type_e type) {
    switch (type) {
        case hid_report_type_e::Output: return report_kind::output;
        case hid_report_type_e::Feature: return report_kind::feature;
        default: return report_kind::input;
    }
}

long thread_id() { return static_cast<long>(::gettid()); }

}  // namespace

PDeviceIO::PDeviceIO(const std::string& path, bool skip_capabilities) : PDeviceIO(open_node(path), skip_capabilities) {}

PDeviceIO::PDeviceIO(std::unique_ptr<platform::hid::HidDevice> device, bool skip_capabilities)
    : device_(std::move(device)) {
    if (!device_) {
        throw dci_system_error(std::make_error_code(std::errc::no_such_device), "PDeviceIO could not CreateFile");
    }
    if (!skip_capabilities) {
        get_hid_capabilities();
    }
}

PDeviceIO::~PDeviceIO() {
    if (device_) {
        cancel_io();
        device_.reset();
    }
}

void PDeviceIO::get_hid_capabilities() {
    std::vector<std::uint8_t> raw;
    if (auto e = device_->get_report_descriptor(raw)) {
        if (os::io_result(e) == result_e::DeviceRemoved) {
            removed_ = true;
        }
        GlobalLogger::error("PDeviceIO::get_hid_capabilities: HidD_GetPreprasedData failed: {}", e);
        throw dci_system_error(e, "Could not request device HID pre-parsed data");
    }
    auto info = std::make_unique<report_descriptor_info_t>();
    if (auto e = platform::hid::parse_report_descriptor(raw, *info)) {
        GlobalLogger::error("PDeviceIO::get_hid_capabilities: HidP_GetCaps failed: {}", e);
        throw dci_system_error(e, "Could not request device HID caps");
    }
    caps_ = {info->input_report_length, info->output_report_length, info->feature_report_length};
    descriptor_ = std::move(info);
    GlobalLogger::info("DeviceIO: detected feature size: {}, in/out report size: {}/{}", caps_.feature_length,
                       get_input_report_length(), caps_.output_length);
}

result_e PDeviceIO::check_flags() const {
    if (removed_.load()) {
        return result_e::DeviceRemoved;
    }
    if (aborted_.load()) {
        return result_e::IoAborted;
    }
    return result_e::Success;
}

result_e PDeviceIO::fail(std::error_code error) {
    const result_e r = os::io_result(error);
    if (r == result_e::DeviceRemoved) {
        removed_ = true;
    }
    return r;
}

result_e PDeviceIO::transfer(io_kind_e kind, std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                             io_timeout_t timeout) {
    transferred = 0;
    if (const result_e r = check_flags(); r != result_e::Success) {
        return r;
    }
    if (kind == io_kind_e::Write && !timeout) {
        GlobalLogger::critical("PDeviceIO::perform_async_io: no timeout is specified for '{}', consider changing that",
                               io_kind_name(kind));
    }
    std::size_t n = 0;
    const std::error_code e = kind == io_kind_e::Read
                                  ? device_->read({buffer, length}, timeout, n)
                                  : device_->write({buffer, length}, timeout, n);
    if (!e) {
        transferred = static_cast<std::uint32_t>(n);
        return result_e::Success;
    }
    const long timeout_ms = timeout ? static_cast<long>(timeout->count()) : 0;
    const auto name = io_kind_name(kind);
    const result_e r = fail(e);
    switch (r) {
        case result_e::IoTimedOut:
            // The request has ended by the time the platform layer returns, so nothing is
            // written into the caller's buffer afterwards.
            GlobalLogger::info("perform_async_io: {} timeout [{} ms], canceling I/O request...", name, timeout_ms);
            GlobalLogger::info("perform_async_io: {}: timeout after {} ms", name, timeout_ms);
            return r;
        case result_e::IoAborted:
            GlobalLogger::info("perform_async_io: hid {}: operation aborted, error {}", name, e.value());
            break;
        case result_e::DeviceRemoved: break;
        default:
            GlobalLogger::error("perform_async_io: hid {}: error [{}] while waiting for overlapped results", name,
                                e.value());
            break;
    }
    GlobalLogger::error(
        "PDeviceIO::handle_readwrite: {} command failed with error code {} [size={}, actual={}], timeout={}, "
        "thread_id={}",
        name, e.value(), length, 0, timeout_ms, thread_id());
    return r;
}

result_e PDeviceIO::send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                              io_timeout_t timeout) {
    if (send_mode != 1) {
        transferred = 0;
        if (const result_e r = check_flags(); r != result_e::Success) {
            return r;
        }
        transferred = length;
        return hid_call_result(device_->set_output_report({data, length}), io_kind_e::Ioctl);
    }
    return transfer(io_kind_e::Write, const_cast<std::uint8_t*>(data), length, transferred, timeout);
}

result_e PDeviceIO::recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                              io_timeout_t timeout) {
    std::fill_n(buffer, length, 0);
    if (recv_mode != 1) {
        transferred = 0;
        if (const result_e r = check_flags(); r != result_e::Success) {
            return r;
        }
        transferred = length;
        std::size_t n = 0;
        const std::error_code e = device_->get_input_report({buffer, length}, n);
        if (e == std::errc::broken_pipe) {
            // The device stalls the request: it answers input reports on its interrupt
            // pipe only, which the caller may switch to.
            transferred = 0;
            return result_e::NotImplemented;
        }
        return hid_call_result(e, io_kind_e::Ioctl);
    }
    return transfer(io_kind_e::Read, buffer, length, transferred, timeout);
}

result_e PDeviceIO::cancel_io() {
    aborted_ = true;
    if (device_) {
        device_->cancel();
    }
    return result_e::Success;
}

result_e PDeviceIO::hid_call_result(std::error_code error, io_kind_e kind) {
    if (!error) {
        return result_e::Success;
    }
    const result_e r = fail(error);
    GlobalLogger::error("DeviceIO: {} IOCTL failed with result: {}", io_kind_name(kind), error);
    return r;
}

result_e PDeviceIO::set_feature(const std::uint8_t* report, std::uint32_t length) {
    if (const result_e r = check_flags(); r != result_e::Success) {
        return r;
    }
    return hid_call_result(device_->set_feature({report, length}), io_kind_e::Ioctl);
}

result_e PDeviceIO::get_feature(std::uint8_t* report, std::uint32_t length) {
    if (const result_e r = check_flags(); r != result_e::Success) {
        return r;
    }
    std::size_t n = 0;
    return hid_call_result(device_->get_feature({report, length}, n), io_kind_e::Ioctl);
}

result_e PDeviceIO::get_report_descriptor(std::vector<std::uint8_t>&) {
    GlobalLogger::error("PDeviceIO::get_report_descriptor: not implemented");
    return result_e::NotImplemented;
}

result_e PDeviceIO::read_report_descriptor(std::vector<std::uint8_t>& descriptor) {
    descriptor.clear();
    if (auto e = device_->get_report_descriptor(descriptor)) {
        descriptor.clear();
        return os::io_result(e);
    }
    return result_e::Success;
}

std::uint32_t PDeviceIO::get_feature_report_length() { return caps_.feature_length; }
std::uint32_t PDeviceIO::get_output_report_length() { return caps_.output_length; }
std::uint32_t PDeviceIO::get_input_report_length() { return caps_.input_length; }

result_e PDeviceIO::get_report_id_for_usage(hid_report_type_e type, std::uint16_t usage_page, std::uint16_t usage,
                                            std::uint8_t& report_id) {
    report_descriptor_info_t parsed;
    const report_descriptor_info_t* info = descriptor_.get();
    if (!info) {
        std::vector<std::uint8_t> raw;
        std::error_code e = device_->get_report_descriptor(raw);
        if (!e) {
            e = platform::hid::parse_report_descriptor(raw, parsed);
        }
        if (e) {
            GlobalLogger::error("PDeviceIO::get_report_id_for_usage(): HidD_GetPreparsedData failed: {}", e);
            return result_e::IoNoInterface;
        }
        info = &parsed;
    }
    std::uint8_t id = 0;
    if (!platform::hid::find_button_report_id(*info, kind_of(type), usage_page, usage, id)) {
        GlobalLogger::error("PDeviceIO::get_report_id_for_usage(): HidP_GetCaps failed: {}",
                            std::make_error_code(std::errc::no_message_available));
        return result_e::IoNoInterface;
    }
    report_id = id;
    return result_e::Success;
}

result_e PDeviceIO::get_indexed_string(std::string& text, std::uint32_t index) {
    std::string value;
    if (auto e = device_->get_indexed_string(index, value)) {
        return fail(e);
    }
    text = std::move(value);
    return result_e::Success;
}

}  // namespace ulvor::dci
