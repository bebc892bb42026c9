#include "dci/device/call_control.h"

#include <vector>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

namespace {

// A report carries its id in byte 0 and the value in byte 1.
constexpr std::uint32_t min_report_length = 2;

io_timeout_t timeout_of(std::chrono::milliseconds timeout) {
    return timeout.count() > 0 ? io_timeout_t(timeout) : std::nullopt;
}

}  // namespace

CCallControl::CCallControl(std::unique_ptr<HIDDeviceIO> io, std::uint8_t input_report_id,
                           std::uint8_t output_report_id, bool shift)
    : io_(std::move(io)), shift_(shift) {
    input_length_ = io_->get_input_report_length();
    output_length_ = io_->get_output_report_length();
    if (input_length_ < min_report_length || output_length_ < min_report_length) {
        GlobalLogger::critical("CallControl: report lengths in={}, out={} cannot carry a value, give up", input_length_,
                               output_length_);
        throw dci_exception(result_e::DeviceUnsupported, "Not supported device, call-control reports are too short");
    }
    GlobalLogger::info("CallControl: pre-defined report IDs: in={}, out={}", input_report_id, output_report_id);
    std::uint8_t detected_in = 0;
    std::uint8_t detected_out = 0;
    if (const auto r = io_->get_report_id_for_usage(hid_report_type_e::Input, 0xFF13, 0x0020, detected_in);
        r != result_e::Success) {
        GlobalLogger::warning("Unable to retrieve report ID for Telephony CallControl_HookSwitch: Error {}", r);
        detected_in = 0;
    }
    if (const auto r = io_->get_report_id_for_usage(hid_report_type_e::Output, 0xFF95, 0x0017, detected_out);
        r != result_e::Success) {
        GlobalLogger::warning("Unable to retrieve report ID for LED CallControl_OffHook: Error {}", r);
        detected_out = 0;
    }
    GlobalLogger::info("CallControl: auto-detected report IDs: in={}, out={}", detected_in, detected_out);
    const bool detected = detected_in != 0 && detected_out != 0;
    const bool predefined = input_report_id != 0 && output_report_id != 0;
    if (detected && !predefined) {
        GlobalLogger::warning("CallControl: automatic detection: [UNKNOWN], device not in the list, use {},{}",
                              detected_in, detected_out);
        input_id_ = detected_in;
        output_id_ = detected_out;
    } else if (detected && predefined) {
        if (detected_in == input_report_id && detected_out == output_report_id) {
            GlobalLogger::info("CallControl: automatic detection: [PASSED], everything detected properly, known device");
        } else {
            GlobalLogger::critical(
                "CallControl: automatic detection: [FAILED], expected {},{} got {},{}; using hardcoded values",
                input_report_id, output_report_id, detected_in, detected_out);
        }
        input_id_ = input_report_id;
        output_id_ = output_report_id;
    } else if (predefined) {
        GlobalLogger::critical("CallControl: automatic detection: [FAILED], using hard-coded values: {},{}",
                               input_report_id, output_report_id);
        input_id_ = input_report_id;
        output_id_ = output_report_id;
    } else {
        GlobalLogger::critical(
            "CallControl: automatic detection: [FAILED], could not detect report IDs, and device is not in the list, "
            "give up");
        throw dci_exception(result_e::DeviceUnsupported, "Not supported device, could not auto-detect capabilities");
    }
}

CCallControl::~CCallControl() = default;

result_e CCallControl::send_value(std::uint8_t value, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> report(output_length_, 0);
    report[0] = output_id_;
    report[1] = value;
    std::uint32_t transferred = 0;
    return io_->send_data(report.data(), output_length_, transferred, timeout_of(timeout));
}

result_e CCallControl::receive_value(std::uint8_t& value, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> report(input_length_, 0);
    const bool bounded = timeout.count() > 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        io_timeout_t left;
        if (bounded) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) {
                return result_e::IoSyncTimeOut;
            }
            left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
            if (left->count() == 0) {
                left = std::chrono::milliseconds(1);
            }
        }
        std::uint32_t received = 0;
        const result_e r = io_->recv_data(report.data(), input_length_, received, left);
        if (r != result_e::Success) {
            return r;
        }
        if (report[0] == input_id_ && received >= min_report_length) {
            GlobalLogger::info("CallControl: received report: id: {}, size: {}", report[0], received);
            value = shift_ ? static_cast<std::uint8_t>(report[1] >> 1) : report[1];
            return result_e::Success;
        }
        GlobalLogger::debug("CallControl: received unsupported report_id [{}] vs [{}], size={}, ignore it", report[0],
                            input_id_, received);
    }
}

result_e CCallControl::cancel() { return io_->cancel_io(); }

result_e CCallControl::get_report_descriptor(std::vector<std::uint8_t>& descriptor) {
    return io_->read_report_descriptor(descriptor);
}

}  // namespace ulvor::dci
