#pragma once
// One open HID collection as the device library sees it, whatever serves it: the
// kernel's hidraw node or a simulated device. Reports keep the layout of the HID class
// API on every path: the first byte is the report id, 0 for a device without numbered
// reports. Errors are errno values in the system category; a removed device is
// no_such_device, a time limit that ran out timed_out, a cancelled request
// operation_canceled.
// A reader and a writer may use one object from two threads at once; cancel() may be
// called from any thread. Owned by whoever opened it; closing it ends pending requests.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace ulvor::platform::hid {

using timeout_t = std::optional<std::chrono::milliseconds>;

class HidDevice {
 public:
  virtual ~HidDevice() = default;

  // Sends one output report over the interrupt pipe.
  virtual std::error_code write(std::span<const uint8_t> report, timeout_t timeout, size_t& written) = 0;
  // Receives one input report; a report longer than the buffer is cut.
  virtual std::error_code read(std::span<uint8_t> buffer, timeout_t timeout, size_t& received) = 0;

  // Feature reports and the control-pipe forms of output and input reports; the
  // caller fills in the report id in the first byte.
  virtual std::error_code set_feature(std::span<const uint8_t> report) = 0;
  virtual std::error_code get_feature(std::span<uint8_t> report, size_t& received) = 0;
  virtual std::error_code set_output_report(std::span<const uint8_t> report) = 0;
  virtual std::error_code get_input_report(std::span<uint8_t> report, size_t& received) = 0;

  virtual std::error_code get_report_descriptor(std::vector<uint8_t>& descriptor) = 0;
  // A string descriptor of the device by its index, as UTF-8.
  virtual std::error_code get_indexed_string(uint32_t index, std::string& text) = 0;

  // Ends every request in progress, and every later one, with operation_canceled: a
  // cancelled handle is spent, so a cancel can never slip in before a request starts.
  virtual void cancel() = 0;
};

}  // namespace ulvor::platform::hid
