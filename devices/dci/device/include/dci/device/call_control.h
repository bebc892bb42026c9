#pragma once
// HID telephony call control over a device's HID interface: one-byte values go out in an
// output report (hook and LED state) and come in from an input report (button state).
// The constructor settles the report ids from the device's predefined pair and the report
// descriptor. One thread sends, one may block in receive_value, and cancel from another
// thread releases it. Owned by the caller that asked the device for it.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "dci/common/result.h"

namespace ulvor::dci {

class HIDDeviceIO;

class CallControl {
public:
    virtual ~CallControl() = default;
    // A timeout of 0 means none.
    virtual result_e send_value(std::uint8_t value, std::chrono::milliseconds timeout) = 0;
    virtual result_e receive_value(std::uint8_t& value, std::chrono::milliseconds timeout) = 0;
    virtual result_e cancel() = 0;
    // The report descriptor of the interface the values travel on, for reading which bit
    // of a value means what; FeatureUnsupported when the interface has none to give.
    virtual result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) {
        descriptor.clear();
        return result_e::FeatureUnsupported;
    }
    // The reports the values travel in (0: unknown), and whether a received value is the
    // report's byte shifted down by one bit.
    virtual std::uint8_t input_report_id() const { return 0; }
    virtual std::uint8_t output_report_id() const { return 0; }
    virtual bool shifts_input() const { return false; }
};

class CCallControl : public CallControl {
public:
    // Throws dci_exception DeviceUnsupported when no report ids can be settled or a report
    // is too short to carry an id and a value.
    CCallControl(std::unique_ptr<HIDDeviceIO> io, std::uint8_t input_report_id, std::uint8_t output_report_id,
                 bool shift);
    ~CCallControl() override;

    result_e send_value(std::uint8_t value, std::chrono::milliseconds timeout) override;
    // With a timeout, reports of other ids are skipped only until that one deadline.
    result_e receive_value(std::uint8_t& value, std::chrono::milliseconds timeout) override;
    result_e cancel() override;
    result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) override;

    std::uint8_t input_report_id() const override { return input_id_; }
    std::uint8_t output_report_id() const override { return output_id_; }
    bool shifts_input() const override { return shift_; }

private:
    std::unique_ptr<HIDDeviceIO> io_;
    std::uint8_t input_id_ = 0;
    std::uint8_t output_id_ = 0;
    std::uint32_t input_length_ = 0;
    std::uint32_t output_length_ = 0;
    bool shift_ = false;
};

}  // namespace ulvor::dci
