#include "dci/trennic/trennic_dongle_device_io.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

constexpr std::uint8_t dongle_kind = 0xF4;
constexpr std::size_t dongle_header_size = 3;
// Event datagrams: header, 03 05, the report length (u16), the report.
constexpr std::size_t input_report_offset = 7;
// A wait "without limit" that the clock arithmetic can still hold.
constexpr std::chrono::milliseconds trennic_dongle_unbounded_wait = std::chrono::hours(24);

std::string two_bytes_hex(const trennic_command_info_t& command) {
    std::string text;
    for (const std::uint8_t b : command.words) {
        text += fmt::format("{:02x}", b);
    }
    return text;
}

OutByteStream dongle_request(std::uint8_t command, const std::uint8_t* data, std::uint32_t length) {
    OutByteStream request(2 + static_cast<std::size_t>(length), true, 1, 1);
    request.write_u8(0x03);
    request.write_u8(command);
    for (std::uint32_t i = 0; i < length; ++i) {
        request.write_u8(data[i]);
    }
    return request;
}

}  // namespace

std::chrono::seconds trennic_dongle_response_timeout(std::span<const std::uint8_t> request) {
    const bool mode_switch = request.size() >= 4 && request[0] == 0x03 && request[1] == 0x09 && request[2] == 0x01 &&
                             request[3] == 0x01;
    return mode_switch ? std::chrono::seconds(6) : std::chrono::seconds(3);
}

TrennicDongleDatagramType::TrennicDongleDatagramType(std::uint8_t report_id, bool expects_response,
                                                     std::optional<std::chrono::milliseconds> attempt_timeout)
    : report_id(report_id), response(expects_response), attempt_timeout(attempt_timeout) {}

std::uint32_t TrennicDongleDatagramType::get_datagram_size(std::span<const std::uint8_t> datagram) const {
    return static_cast<std::uint32_t>(datagram.size());
}

std::vector<std::uint8_t> TrennicDongleDatagramType::build_header(std::uint8_t, std::span<const std::uint8_t>,
                                                                  std::uint16_t) {
    return {dongle_kind, sequence.fetch_add(1), 0x00};
}

std::chrono::milliseconds TrennicDongleDatagramType::get_response_timeout_ms(
    const trennic_command_info_t& command) const {
    if (attempt_timeout) {
        return *attempt_timeout;
    }
    return trennic_dongle_response_timeout(command.words);
}

std::chrono::milliseconds TrennicDongleDatagramType::get_request_timeout_ms(std::span<const std::uint8_t> request,
                                                                            const trennic_command_info_t&) const {
    if (attempt_timeout) {
        return *attempt_timeout;
    }
    // The record holds only the first two bytes; the rule reads the request itself.
    return trennic_dongle_response_timeout(request);
}

trennic_command_info_t TrennicDongleDatagramType::get_command_info(std::span<const std::uint8_t> bytes) const {
    trennic_command_info_t record;
    record.words.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, bytes.size())));
    return record;
}

result_e TrennicDongleDatagramType::validate_response(std::span<const std::uint8_t> reply, std::size_t expected_size,
                                                      const trennic_command_info_t& command,
                                                      std::size_t& payload_length) const {
    const std::size_t n = reply.size();
    if (n <= 4) {
        GlobalLogger::error(
            "TrennicDongleDatagramType::validate_response: CSR dongle: reply does not contain enough bytes {}, "
            "expected {}",
            n, 5);
        return result_e::CommandUnexpectedPacket;
    }
    payload_length = n - dongle_header_size;
    if (n == expected_size + dongle_header_size) {
        return result_e::Success;
    }
    GlobalLogger::error(
        "TrennicDongleDatagramType::validate_response: CSR dongle: received {} bytes but expected {} on command {}",
        n - dongle_header_size, expected_size, two_bytes_hex(command));
    return result_e::CommandUnexpectedPacket;
}

bool TrennicDongleDatagramType::is_event(std::span<const std::uint8_t> datagram) const {
    if (datagram.size() < 5) {
        GlobalLogger::error(
            "TrennicDongleDeviceIO::is_input_report: Unexpected received buffer size [{}], possibly bad descriptor",
            datagram.size());
        return false;
    }
    return datagram[3] == 0x03 && datagram[4] == 0x05;
}

TrennicDongleDeviceIO::TrennicDongleDeviceIO(std::shared_ptr<TrennicDatagramIO> io, options_t options,
                                             report_lengths_t lengths)
    : io(std::move(io)),
      options(options),
      lengths(lengths),
      send_only(std::make_shared<TrennicDongleDatagramType>(trennic_dongle_report_id, false, options.attempt_timeout)),
      request(std::make_shared<TrennicDongleDatagramType>(trennic_dongle_report_id, true, options.attempt_timeout)) {
    if (options.events) {
        event_type = std::make_shared<TrennicDongleDatagramType>(trennic_dongle_report_id, true, options.attempt_timeout);
        events = this->io->subscribe_events(event_type);
    }
}

TrennicDongleDeviceIO::~TrennicDongleDeviceIO() {
    if (events) {
        io->get_broker()->unsubscribe(events);
    }
}

result_e TrennicDongleDeviceIO::set_feature(const std::uint8_t* report, std::uint32_t length) {
    const OutByteStream out = dongle_request(0x09, report, length);
    InByteStream answer;
    const result_e r = io->send_command(out, answer, 0, send_only);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicDongleDeviceIO::send_hid_report: failed to send command, result: {}", r);
    }
    return r;
}

result_e TrennicDongleDeviceIO::get_feature(std::uint8_t* report, std::uint32_t length) {
    OutByteStream out;
    if (options.get_feature_mode == 0) {
        out = dongle_request(0x01, nullptr, 0);
    } else if (options.get_feature_mode == 1) {
        out = dongle_request(0x02, report, length);
    } else {
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("TrennicDongleDeviceIO::get_feature: Unsupported get_feature command "
                                        "capability: {}",
                                        options.get_feature_mode));
    }
    InByteStream answer(static_cast<std::size_t>(length) + 2, true, 1, 1);
    const result_e r = io->send_command(out, answer, 0, request);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicDongleDeviceIO::receive_hid_report : failed to send command and get response, result: {}", r);
        return r;
    }
    answer.skip(2);
    for (std::uint32_t i = 0; i < length; ++i) {
        report[i] = answer.read_u8();
    }
    return result_e::Success;
}

result_e TrennicDongleDeviceIO::send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& transferred,
                                          io_timeout_t) {
    if (!can_write) {
        return result_e::NotImplemented;
    }
    const OutByteStream out = dongle_request(0x04, data, length);
    InByteStream answer(2, true, 1, 1);
    const result_e r = io->send_command(out, answer, 0, request);
    if (r != result_e::Success) {
        GlobalLogger::error(
            "TrennicDongleDeviceIO::send_output_report: Failed to send output report and get ACK, result: {}", r);
        return r;
    }
    transferred = length;
    return result_e::Success;
}

result_e TrennicDongleDeviceIO::recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& transferred,
                                          io_timeout_t timeout) {
    if (!can_read) {
        return result_e::NotImplemented;
    }
    if (!events) {
        GlobalLogger::critical(
            "TrennicDongleDeviceIO::recv_data: Command not supported for non-event based transfers");
        return result_e::CommandNotSupported;
    }
    std::memset(buffer, 0, length);
    // Without a time-out the wait ends when an item arrives or the queue is closed.
    const std::optional<broker_item_t> item = events->pop(timeout.value_or(trennic_dongle_unbounded_wait));
    if (!item) {
        GlobalLogger::error("TrennicDongleDeviceIO::recv_data: Input report not received from USB-A device");
        return result_e::IoTimedOut;
    }
    if (const auto* error = std::get_if<result_e>(&*item)) {
        GlobalLogger::error(
            "TrennicDongleDeviceIO::recv_data: Unexpected error({}) occured while processing input report events",
            *error);
        return *error;
    }
    const packet_t& datagram = std::get<packet_t>(*item);
    if (datagram.size() <= input_report_offset) {
        GlobalLogger::error(
            "TrennicDongleDeviceIO::is_input_report: Unexpected received buffer size [{}], possibly bad descriptor",
            datagram.size());
        return result_e::CommandInvalidPacket;
    }
    // The count is what was copied: the declared length may exceed what arrived or fits.
    const std::size_t declared = static_cast<std::size_t>(datagram[5] | (datagram[6] << 8));
    const std::size_t available = datagram.size() - input_report_offset;
    const std::size_t n = std::min({declared, available, static_cast<std::size_t>(length)});
    std::copy_n(datagram.begin() + static_cast<std::ptrdiff_t>(input_report_offset), n, buffer);
    transferred = static_cast<std::uint32_t>(n);
    return result_e::Success;
}

}  // namespace ulvor::dci
