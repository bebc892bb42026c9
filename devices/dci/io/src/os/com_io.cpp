#include "dci/io/com_io.h"

#include <unistd.h>

#include <algorithm>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/io/io_errors.h"
#include "platform/serial/serial_port.h"

namespace ulvor::dci {

ComIO::ComIO(const std::string& path, std::uint32_t read_length) : read_length_(read_length) {
    std::error_code error;
    port_ = platform::serial::SerialPort::open(path, error);
    if (!port_) {
        GlobalLogger::error("PDeviceIO::open_file(): PDeviceIO could not CreateFile for path '{}': {}", path, error);
        throw dci_system_error(error, "PDeviceIO could not CreateFile");
    }
    if (auto e = port_->read_settings()) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("ComIO::ComIO::GetComState: failed to query COM state, error {}", e.value()));
    }
    platform::serial::line_settings_t settings;
    settings.baud_rate = kComBaudRate;
    if (auto e = port_->apply_settings(settings)) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("ComIO::ComIO::SetCommState: failed to set COM state, error {}", e.value()));
    }
    if (auto e = port_->set_inter_byte_gap(kComReadIntervalTimeout)) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("ComIO::ComIO::SetCommTimeouts: failed to set COM timeouts, error {}",
                                        e.value()));
    }
}

ComIO::~ComIO() {
    if (port_) {
        cancel_io();
    }
}

result_e ComIO::check_flags() const {
    if (removed_.load()) {
        return result_e::DeviceRemoved;
    }
    return aborted_.load() ? result_e::IoAborted : result_e::Success;
}

result_e ComIO::fail(std::error_code error, io_kind_e kind, std::uint32_t length, io_timeout_t timeout) {
    const result_e r = os::io_result(error);
    if (r == result_e::DeviceRemoved) {
        removed_ = true;
    }
    if (r != result_e::IoTimedOut) {
        GlobalLogger::error(
            "PDeviceIO::handle_readwrite: {} command failed with error code {} [size={}, actual={}], timeout={}, "
            "thread_id={}",
            io_kind_name(kind), error.value(), length, 0, timeout ? timeout->count() : 0,
            static_cast<long>(::gettid()));
    }
    return r;
}

result_e ComIO::send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                          io_timeout_t timeout) {
    transferred = 0;
    if (const result_e r = check_flags(); r != result_e::Success) {
        return r;
    }
    if (!timeout) {
        GlobalLogger::critical("PDeviceIO::perform_async_io: no timeout is specified for '{}', consider changing that",
                               io_kind_name(io_kind_e::Write));
    }
    std::size_t n = 0;
    if (auto e = port_->write({data, length}, timeout, n)) {
        return fail(e, io_kind_e::Write, length, timeout);
    }
    transferred = static_cast<std::uint32_t>(n);
    return result_e::Success;
}

result_e ComIO::recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                          io_timeout_t timeout) {
    transferred = 0;
    std::fill_n(buffer, length, 0);
    if (const result_e r = check_flags(); r != result_e::Success) {
        return r;
    }
    std::size_t n = 0;
    if (auto e = port_->read({buffer, length}, timeout, n)) {
        return fail(e, io_kind_e::Read, length, timeout);
    }
    transferred = static_cast<std::uint32_t>(n);
    return result_e::Success;
}

result_e ComIO::cancel_io() {
    aborted_ = true;
    // Spent for good, so that no request can start after the cancel and wait forever.
    port_->cancel_forever();
    return result_e::Success;
}

}  // namespace ulvor::dci
