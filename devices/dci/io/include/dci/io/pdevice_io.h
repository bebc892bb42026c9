#pragma once
// The Linux form of DeviceIO: one HID collection through the platform HID layer, a
// hidraw node by path or an already open platform device (a simulated one, for tests).
// Report lengths and the report ids of usages come from the report descriptor. After
// cancel_io() every request fails with IoAborted without touching the device, and once
// the device was found removed with DeviceRemoved: the owner throws the object away and
// opens a new one. A request waiting when cancel_io() runs ends with IoAborted.
// No lock: a reader and a writer may work at once (the broker's receive thread reads
// while senders write); the flags are atomic.

#include <atomic>
#include <memory>
#include <string>

#include "dci/io/raw_device_io.h"

namespace ulvor::platform::hid {
class HidDevice;
struct report_descriptor_info_t;
}  // namespace ulvor::platform::hid

namespace ulvor::dci {

class PDeviceIO : public DeviceIO {
public:
    // Throws dci_system_error when the node cannot be opened ("PDeviceIO could not
    // CreateFile") or, unless skip_capabilities, its capabilities cannot be read
    // ("Could not request device HID caps").
    PDeviceIO(const std::string& path, bool skip_capabilities);
    PDeviceIO(std::unique_ptr<platform::hid::HidDevice> device, bool skip_capabilities);
    ~PDeviceIO() override;

    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e cancel_io() override;
    result_e set_feature(const std::uint8_t* report, std::uint32_t length) override;
    result_e get_feature(std::uint8_t* report, std::uint32_t length) override;
    // Not offered: NotImplemented.
    result_e get_report_descriptor(std::vector<std::uint8_t>& descriptor) override;
    result_e read_report_descriptor(std::vector<std::uint8_t>& descriptor) override;
    std::uint32_t get_feature_report_length() override;
    std::uint32_t get_output_report_length() override;
    std::uint32_t get_input_report_length() override;
    result_e get_report_id_for_usage(hid_report_type_e type, std::uint16_t usage_page, std::uint16_t usage,
                                     std::uint8_t& report_id) override;
    result_e get_indexed_string(std::string& text, std::uint32_t index) override;

    bool is_removed() const { return removed_.load(); }

private:
    struct caps_t {
        std::uint32_t input_length = 0;
        std::uint32_t output_length = 0;
        std::uint32_t feature_length = 0;
    };

    void get_hid_capabilities();
    result_e check_flags() const;
    // Maps a failed request's error, remembering a removed device.
    result_e fail(std::error_code error);
    result_e hid_call_result(std::error_code error, io_kind_e kind);
    result_e transfer(io_kind_e kind, std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                      io_timeout_t timeout);

    std::atomic<bool> removed_{false};
    std::atomic<bool> aborted_{false};
    caps_t caps_;
    std::unique_ptr<platform::hid::report_descriptor_info_t> descriptor_;
    std::unique_ptr<platform::hid::HidDevice> device_;
};

}  // namespace ulvor::dci
