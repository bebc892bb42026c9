#pragma once
// The two small I/O interfaces through which every device family talks to its hardware:
// RawDeviceIO, a byte pipe (send, receive, cancel, report lengths), and HIDDeviceIO, the
// same pipe plus HID feature reports, report lengths, report ids by usage and indexed
// strings. DeviceIO joins both. Every operation returns a result_e and never throws;
// constructors of the implementations throw. A reader and a writer may use one object
// from two threads at once, and cancel_io() may be called from any thread. The creator
// owns the object through a unique pointer to the interface it asked for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dci/common/result.h"

namespace ulvor::dci {

// A request's time limit; empty waits without limit.
using io_timeout_t = std::optional<std::chrono::milliseconds>;

enum class hid_report_type_e : std::int32_t { Input = 0, Output = 1, Feature = 2 };

// The kind of a request, for log lines only.
enum class io_kind_e : std::int32_t { Read = 0, Write = 1, Ioctl = 2 };
// "read", "write", "ioctl"; "???" for any other value.
std::string_view io_kind_name(io_kind_e kind);

class RawDeviceIO {
public:
    virtual ~RawDeviceIO() = default;
    virtual result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                               io_timeout_t timeout = std::nullopt) = 0;
    // Fills the whole buffer with zeros first.
    virtual result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                               io_timeout_t timeout = std::nullopt) = 0;
    virtual result_e cancel_io() = 0;
    virtual std::uint32_t get_output_report_length() = 0;
    virtual std::uint32_t get_input_report_length() = 0;
};

class HIDDeviceIO {
public:
    virtual ~HIDDeviceIO() = default;
    virtual result_e cancel_io() = 0;
    // The first byte of a feature report is its report id.
    virtual result_e set_feature(const std::uint8_t* report, std::uint32_t length) = 0;
    virtual result_e get_feature(std::uint8_t* report, std::uint32_t length) = 0;
    virtual result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                               io_timeout_t timeout = std::nullopt) = 0;
    virtual result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                               io_timeout_t timeout = std::nullopt) = 0;
    virtual result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) = 0;
    // The raw descriptor where the platform hands it out (hidraw does), for reading which
    // bit of a report means what; get_report_descriptor keeps the library's own answer.
    virtual result_e read_report_descriptor(std::vector<std::uint8_t>& descriptor) {
        descriptor.clear();
        return result_e::NotImplemented;
    }
    virtual std::uint32_t get_feature_report_length() = 0;
    virtual std::uint32_t get_output_report_length() = 0;
    virtual std::uint32_t get_input_report_length() = 0;
    // Leaves `report_id` untouched when the device has no such usage.
    virtual result_e get_report_id_for_usage(hid_report_type_e type, std::uint16_t usage_page, std::uint16_t usage,
                                             std::uint8_t& report_id) = 0;
    virtual result_e get_indexed_string(std::string& text, std::uint32_t index) = 0;

    // 1: reports go over the interrupt pipe; anything else: over the control pipe
    // (set/get output and input report). Nothing in the library changes them.
    std::int32_t send_mode = 1;
    std::int32_t recv_mode = 1;
};

class DeviceIO : public RawDeviceIO, public HIDDeviceIO {};

}  // namespace ulvor::dci
