#pragma once
// The device in a Trennic base station's USB-A port, reached through the base's own HID
// link: its feature, output and input reports travel as dongle datagrams (F4, a 16-bit
// sequence, then 03 xx and the data) in reports 0x50 over the base's TrennicDatagramIO.
// TrennicDongleDeviceIO presents that device as an ordinary HIDDeviceIO to the firmware
// update. Input reports of the device arrive as 03 05 events and queue up in the
// subscription taken at construction when events are asked for.
// Threads: the update thread calls the object; the broker's receive thread fills the
// event queue. Sends share the base's broker and are serialised with its own commands.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "dci/io/raw_device_io.h"
#include "dci/trennic/trennic_datagram_io.h"

namespace ulvor::dci {

inline constexpr std::uint8_t trennic_dongle_report_id = 0x50;
inline constexpr std::uint32_t trennic_dongle_send_attempts = 3;

// The wait for the answer to a dongle command: 6 s for a request beginning 03 09 01 01
// (the feature report that switches the dongle's mode, which it answers slowly), else 3 s.
std::chrono::seconds trennic_dongle_response_timeout(std::span<const std::uint8_t> request);

class TrennicDongleDatagramType : public ITrennicDatagramType {
public:
    // `attempt_timeout`, when given, replaces the rule's wait (tests shorten it).
    TrennicDongleDatagramType(std::uint8_t report_id, bool expects_response,
                              std::optional<std::chrono::milliseconds> attempt_timeout = std::nullopt);

    std::uint32_t get_header_size() const override { return 3; }
    std::uint32_t get_datagram_size(std::span<const std::uint8_t> datagram) const override;
    std::vector<std::uint8_t> build_header(std::uint8_t address, std::span<const std::uint8_t> payload,
                                           std::uint16_t payload_length) override;
    std::chrono::milliseconds get_response_timeout_ms(const trennic_command_info_t& command) const override;
    std::chrono::milliseconds get_request_timeout_ms(std::span<const std::uint8_t> request,
                                                     const trennic_command_info_t& command) const override;
    std::uint32_t get_send_attempts(const trennic_command_info_t&) const override {
        return trennic_dongle_send_attempts;
    }
    std::uint8_t get_report_id() const override { return report_id; }
    bool has_length_byte() const override { return false; }
    trennic_command_info_t get_command_info(std::span<const std::uint8_t> bytes) const override;
    bool expects_response() const override { return response; }
    bool validate_crc(std::span<const std::uint8_t>) const override { return true; }
    result_e validate_response(std::span<const std::uint8_t> reply, std::size_t expected_size,
                               const trennic_command_info_t& command, std::size_t& payload_length) const override;
    bool is_event(std::span<const std::uint8_t> datagram) const override;

private:
    const std::uint8_t report_id;
    const bool response;
    const std::optional<std::chrono::milliseconds> attempt_timeout;
    std::atomic<std::uint8_t> sequence{0};
};

class TrennicDongleDeviceIO : public HIDDeviceIO {
public:
    struct options_t {
        // 0: a feature report is read with 03 01; 1: with 03 02 and the caller's buffer.
        int get_feature_mode = 0;
        bool events = false;
        // Replaces the wait of one attempt (tests shorten it).
        std::optional<std::chrono::milliseconds> attempt_timeout;
    };
    struct report_lengths_t {
        std::uint32_t input = 0;
        std::uint32_t output = 0;
        std::uint32_t feature = 0;
    };

    TrennicDongleDeviceIO(std::shared_ptr<TrennicDatagramIO> io, options_t options, report_lengths_t lengths);
    ~TrennicDongleDeviceIO() override;

    result_e cancel_io() override { return result_e::NotImplemented; }
    result_e set_feature(const std::uint8_t* report, std::uint32_t length) override;
    // Throws dci_exception InvalidParameter for a get-feature mode other than 0 or 1.
    result_e get_feature(std::uint8_t* report, std::uint32_t length) override;
    result_e send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    // The next input report of the device; `transferred` is the count of bytes copied.
    result_e recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                       io_timeout_t timeout = std::nullopt) override;
    result_e get_report_descriptor(std::vector<std::uint8_t>&) override { return result_e::NotImplemented; }
    std::uint32_t get_feature_report_length() override { return lengths.feature; }
    std::uint32_t get_output_report_length() override { return lengths.output; }
    std::uint32_t get_input_report_length() override { return lengths.input; }
    result_e get_report_id_for_usage(hid_report_type_e, std::uint16_t, std::uint16_t, std::uint8_t&) override {
        return result_e::NotImplemented;
    }
    result_e get_indexed_string(std::string&, std::uint32_t) override { return result_e::NotImplemented; }

    bool can_read = true;
    bool can_write = true;

private:
    std::shared_ptr<TrennicDatagramIO> io;
    const options_t options;
    const report_lengths_t lengths;
    std::shared_ptr<TrennicDongleDatagramType> send_only;
    std::shared_ptr<TrennicDongleDatagramType> request;
    std::shared_ptr<TrennicDongleDatagramType> event_type;
    std::shared_ptr<broker_queue_t> events;
};

}  // namespace ulvor::dci
