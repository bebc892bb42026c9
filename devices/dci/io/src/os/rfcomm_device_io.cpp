#include "dci/io/rfcomm_device_io.h"

#include <fmt/chrono.h>

#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "platform/rfcomm/connector.h"

namespace ulvor::dci::bluez {

namespace {

std::unique_ptr<platform::rfcomm::Connector> bluez_connector(const bd_address_t& device) {
    std::error_code error;
    auto c = platform::rfcomm::make_bluez_connector(device, kKovrandServiceClass, error);
    if (!c) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("Failed to create bluetooth RFComm socket: {}", error));
    }
    return c;
}

}  // namespace

RfcommDeviceIO::RfcommDeviceIO(const bd_address_t& device) : RfcommDeviceIO(device, bluez_connector(device)) {}

RfcommDeviceIO::RfcommDeviceIO(const bd_address_t& device, std::unique_ptr<platform::rfcomm::Connector> connector,
                               sleep_t sleep)
    : address_(device), connector_(std::move(connector)) {
    connect_with_retries(std::move(sleep));
}

RfcommDeviceIO::~RfcommDeviceIO() = default;

void RfcommDeviceIO::connect_with_retries(sleep_t sleep) {
    Retry retry([this] { return connect(); });
    retry.message = "WSBluetoothDeviceIO: retrying bluetooth connection on inaccessible device";
    retry.retries = kConnectRetries;
    retry.delay = kConnectRetryDelay;
    retry.retry_if(result_e::DeviceIsInaccessible);
    if (sleep) {
        retry.sleep = std::move(sleep);
    }
    const result_e r = retry();
    if (r != result_e::Success) {
        throw dci_exception(r, fmt::format("Failed to establish bluetooth connection to device {}",
                                           format_bd_address(address_)));
    }
    socket_ = connector_->take_socket();
    if (!socket_) {
        throw dci_exception(result_e::DeviceIsInaccessible,
                            fmt::format("Failed to query bluetooth RFComm maximum transmission unit: {}",
                                        std::make_error_code(std::errc::not_connected)));
    }
    mtu_ = socket_->mtu();
}

result_e RfcommDeviceIO::connect() {
    using platform::rfcomm::connect_stage_e;
    const std::string address = format_bd_address(address_);
    const auto r = connector_->connect(kConnectTimeout);
    switch (r.stage) {
        case connect_stage_e::connected:
            GlobalLogger::debug("WSBluetoothDeviceIO::connect: connected to kovrand service on device {}", address);
            return result_e::Success;
        case connect_stage_e::request_failed:
            GlobalLogger::error("WSBluetoothDeviceIO::connect: Failed to request bluetooth connection to device {}: {}",
                                address, r.error);
            return result_e::IoError;
        case connect_stage_e::wait_failed:
            GlobalLogger::error(
                "WSBluetoothDeviceIO::connect: Failed waiting for bluetooth connection to be established to device "
                "{}: {}",
                address, r.error);
            return result_e::IoError;
        case connect_stage_e::timed_out:
            GlobalLogger::error(
                "WSBluetoothDeviceIO::connect: Timeout waiting {} for bluetooth connection to be established to "
                "device {}",
                kConnectTimeout, address);
            return result_e::IoTimedOut;
        case connect_stage_e::refused:
            break;
    }
    GlobalLogger::error("WSBluetoothDeviceIO::connect: Failed to establish bluetooth connection to device {}: {}",
                        address, r.error);
    return result_e::DeviceIsInaccessible;
}

result_e RfcommDeviceIO::result_of(std::error_code error, const char* what) {
    if (error == std::errc::timed_out) {
        return result_e::IoTimedOut;
    }
    if (error == std::errc::operation_canceled) {
        return result_e::IoAborted;
    }
    GlobalLogger::error("WSBluetoothDeviceIO::perform_sync: failed to {} data: {}", what, error);
    return result_e::IoError;
}

result_e RfcommDeviceIO::send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                                   io_timeout_t timeout) {
    transferred = 0;
    std::size_t n = 0;
    if (auto e = socket_->send({data, length}, timeout, n)) {
        return result_of(e, "send");
    }
    transferred = static_cast<std::uint32_t>(n);
    return result_e::Success;
}

result_e RfcommDeviceIO::recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                                   io_timeout_t timeout) {
    transferred = 0;
    std::fill_n(buffer, length, 0);
    std::size_t n = 0;
    if (auto e = socket_->recv({buffer, length}, timeout, n)) {
        return result_of(e, "receive");
    }
    if (n == 0) {
        GlobalLogger::info("WSBluetoothDeviceIO::recv_data: remote device closed the connection");
        return result_e::IoAborted;
    }
    transferred = static_cast<std::uint32_t>(n);
    return result_e::Success;
}

result_e RfcommDeviceIO::cancel_io() {
    if (socket_) {
        socket_->cancel();
    }
    return result_e::Success;
}

}  // namespace ulvor::dci::bluez
