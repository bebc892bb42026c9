#pragma once
// A serial port (a tty node) through termios: the Linux stand-in for a COM port with
// its line settings and read timeouts. A read waits for the first byte (within the
// caller's limit, or without one), then returns once the line has been quiet for the
// inter-byte gap or the buffer is full.
// A reader and a writer may use one port from two threads at once. Closed by the
// destructor.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/fdio/cancellable_wait.h"

namespace ulvor::platform::serial {

using timeout_t = std::optional<std::chrono::milliseconds>;

struct line_settings_t {
  uint32_t baud_rate = 115200;
  uint8_t data_bits = 8;
  bool parity = false;
  bool two_stop_bits = false;
  // Output waits for CTS from the device.
  bool cts_flow_control = true;
  // DTR and RTS asserted while the port is open.
  bool dtr = true;
  bool rts = true;
};

class SerialPort {
 public:
  // Opens the node; a missing or vanished device is no_such_device.
  static std::unique_ptr<SerialPort> open(const std::string& path, std::error_code& error);
  ~SerialPort();
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // The three steps of setting a port up, each with its own failure.
  std::error_code read_settings();
  std::error_code apply_settings(const line_settings_t& settings);
  std::error_code set_inter_byte_gap(std::chrono::milliseconds gap);

  std::error_code read(std::span<uint8_t> buffer, timeout_t timeout, size_t& received);
  std::error_code write(std::span<const uint8_t> data, timeout_t timeout, size_t& written);
  // Ends the requests in progress; cancel_forever() also every later one.
  void cancel();
  void cancel_forever();

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_;
  std::chrono::milliseconds gap_{20};
  bool have_settings_ = false;
  fdio::CancelSource cancel_;
};

}  // namespace ulvor::platform::serial
