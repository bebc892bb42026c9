#pragma once
// A RawDeviceIO over a serial port (a tty node) at 115200 baud, 8 data bits, no parity,
// one stop bit, CTS output flow control, DTR and RTS raised. A read returns once the line
// has been quiet for 20 ms after its first byte, or waits for that first byte (within the
// caller's limit, or without one). Like PDeviceIO, it is spent after cancel_io() (every
// later request returns IoAborted) and after the device went away (DeviceRemoved).
// A reader and a writer may use it at once.

#include <atomic>
#include <memory>
#include <string>

#include "dci/io/raw_device_io.h"

namespace ulvor::platform::serial {
class SerialPort;
}

namespace ulvor::dci {

// The line's quiet time that ends a read.
inline constexpr std::chrono::milliseconds kComReadIntervalTimeout{20};
inline constexpr std::uint32_t kComBaudRate = 115200;

class ComIO : public RawDeviceIO {
public:
    // Open failures throw dci_system_error; set-up failures dci_exception
    // DeviceIsInaccessible. `read_length` is what one read asks for.
    ComIO(const std::string& path, std::uint32_t read_length);
    ~ComIO() override;

    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e cancel_io() override;
    std::uint32_t get_output_report_length() override { return 0; }
    std::uint32_t get_input_report_length() override { return read_length_; }

private:
    result_e check_flags() const;
    result_e fail(std::error_code error, io_kind_e kind, std::uint32_t length, io_timeout_t timeout);

    std::unique_ptr<platform::serial::SerialPort> port_;
    std::uint32_t read_length_;
    std::atomic<bool> removed_{false};
    std::atomic<bool> aborted_{false};
};

}  // namespace ulvor::dci
