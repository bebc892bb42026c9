#pragma once
// The RFCOMM connection to the Kovrand service of a paired headset, as a RawDeviceIO:
// connected from construction to destruction (there is no reconnect; the owner replaces
// the object on failure). Connecting is retried while the device is inaccessible. Both
// report lengths are the read size of the connection, so the broker reads up to that
// much per read. A reader and a writer may use it at once; cancel_io() may come from any
// thread, ends the requests in progress with IoAborted and leaves the object usable.

#include <chrono>
#include <functional>
#include <memory>

#include "dci/common/text.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::platform::rfcomm {
class Connector;
class StreamSocket;
}  // namespace ulvor::platform::rfcomm

namespace ulvor::dci::bluez {

// The service class of the Kovrand service: {1DDCE62A-ECB1-4455-8153-0743C87AEC9F}.
inline constexpr std::array<std::uint8_t, 16> kKovrandServiceClass = {
    0x1D, 0xDC, 0xE6, 0x2A, 0xEC, 0xB1, 0x44, 0x55, 0x81, 0x53, 0x07, 0x43, 0xC8, 0x7A, 0xEC, 0x9F};
// One connection attempt waits this long for the device to answer.
inline constexpr std::chrono::seconds kConnectTimeout{15};
inline constexpr int kConnectRetries = 3;
inline constexpr std::chrono::milliseconds kConnectRetryDelay{500};

class RfcommDeviceIO : public RawDeviceIO {
public:
    using sleep_t = std::function<void(std::chrono::milliseconds)>;

    // Connects through BlueZ. Throws dci_exception: DeviceIsInaccessible when the system
    // has no RFCOMM sockets, otherwise the last connection result.
    explicit RfcommDeviceIO(const bd_address_t& device);
    // Connects through the given connector (a simulated peer in tests); `sleep` is the
    // pause between attempts.
    RfcommDeviceIO(const bd_address_t& device, std::unique_ptr<platform::rfcomm::Connector> connector,
                   sleep_t sleep = {});
    ~RfcommDeviceIO() override;

    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    // A peer that closed the connection reads as IoAborted; a time limit that ran out as
    // IoTimedOut.
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e cancel_io() override;
    std::uint32_t get_output_report_length() override { return mtu_; }
    std::uint32_t get_input_report_length() override { return mtu_; }

private:
    void connect_with_retries(sleep_t sleep);
    result_e connect();
    result_e result_of(std::error_code error, const char* what);

    bd_address_t address_;
    std::unique_ptr<platform::rfcomm::Connector> connector_;
    std::unique_ptr<platform::rfcomm::StreamSocket> socket_;
    std::uint32_t mtu_ = 0;
};

}  // namespace ulvor::dci::bluez
