#include "dci/trennic/trennic_datagram_io.h"

#include <algorithm>

#include <fmt/format.h>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/trennic/trennic_command_table.h"

namespace ulvor::dci {

namespace {

constexpr std::uint8_t magic[4] = {0xEF, 0xBE, 0x01, 0x00};
constexpr std::size_t header_size = trennic_datagram_header_size;
constexpr std::size_t size_offset = 8;
constexpr std::size_t crc_offset = 10;
constexpr std::size_t status_offset = 4;

bool needs_escape(std::uint8_t b) { return b == trennic_soh || b == trennic_eot || b == trennic_dle; }

void put_stuffed(std::vector<std::uint8_t>& out, std::uint8_t b) {
    if (needs_escape(b)) {
        out.push_back(trennic_dle);
    }
    out.push_back(b);
}

std::uint16_t header_payload_size(std::span<const std::uint8_t> datagram) {
    return static_cast<std::uint16_t>(datagram[size_offset] | (datagram[size_offset + 1] << 8));
}

std::string head_hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(bytes.size(), 5); ++i) {
        if (i != 0) {
            text += ' ';
        }
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

}  // namespace

result_e trennic_status_to_result(std::uint8_t status) {
    switch (status) {
    case 0: return result_e::Success;
    case 1: return result_e::CommandUnknown;
    case 2: return result_e::CommandNotSupported;
    case 3: return result_e::CommandFailed;
    case 4: return result_e::CommandFailedDeviceBusy;
    case 5: return result_e::CommandTimedOut;
    case 7: return result_e::CommandLimitedFunctionality;
    case 8: return result_e::CommandRetry;
    default: return result_e::CommandIllegal;
    }
}

std::string trennic_command_text(const trennic_command_info_t& row) {
    std::string bytes;
    for (std::size_t i = 0; i < row.words.size(); ++i) {
        if (i != 0) {
            bytes += ':';
        }
        bytes += fmt::format("{:02x}", row.words[i]);
    }
    return fmt::format("{} {}", bytes, row.text);
}

std::vector<std::uint8_t> trennic_frame_stream(std::span<const std::uint8_t> datagram) {
    std::vector<std::uint8_t> stream;
    stream.reserve(datagram.size() * 2 + 6);
    stream.push_back(trennic_soh);
    for (const std::uint8_t b : datagram) {
        put_stuffed(stream, b);
    }
    const std::uint16_t crc = crc16_ccitt(datagram.data(), datagram.size());
    put_stuffed(stream, static_cast<std::uint8_t>(crc & 0xFF));
    put_stuffed(stream, static_cast<std::uint8_t>(crc >> 8));
    stream.push_back(trennic_eot);
    return stream;
}

// --- the base station's link ---

TrennicPelnarparserDatagramType::TrennicPelnarparserDatagramType(std::uint8_t report_id,
                                                                 std::chrono::milliseconds timeout)
    : report_id(report_id), timeout(timeout) {}

std::uint32_t TrennicPelnarparserDatagramType::get_header_size() const { return header_size; }

std::uint32_t TrennicPelnarparserDatagramType::get_datagram_size(std::span<const std::uint8_t> datagram) const {
    if (datagram.size() < header_size) {
        return 0;
    }
    return header_payload_size(datagram) + static_cast<std::uint32_t>(header_size);
}

std::vector<std::uint8_t> TrennicPelnarparserDatagramType::build_header(std::uint8_t address,
                                                                        std::span<const std::uint8_t> payload,
                                                                        std::uint16_t payload_length) {
    const std::size_t n = std::min<std::size_t>(payload_length, payload.size());
    return {magic[0],
            magic[1],
            magic[2],
            magic[3],
            0x00,
            0x04,
            address,
            sequence.fetch_add(1),
            static_cast<std::uint8_t>(payload_length & 0xFF),
            static_cast<std::uint8_t>(payload_length >> 8),
            crc8(payload.data(), n),
            0x00};
}

std::chrono::milliseconds TrennicPelnarparserDatagramType::get_response_timeout_ms(
    const trennic_command_info_t&) const {
    return timeout;
}

std::uint32_t TrennicPelnarparserDatagramType::get_send_attempts(const trennic_command_info_t& command) const {
    const bool protocol_query = command.words.size() >= 2 && command.words[0] == 0x01 && command.words[1] == 0x04;
    return protocol_query ? trennic_protocol_query_attempts : 1;
}

trennic_command_info_t TrennicPelnarparserDatagramType::get_command_info(std::span<const std::uint8_t> bytes) const {
    if (const auto* row = find_command_info(bytes, trennic_command_table())) {
        return *row;
    }
    GlobalLogger::critical("get_command_info: command not found! {}", head_hex(bytes));
    return {};
}

bool TrennicPelnarparserDatagramType::validate_crc(std::span<const std::uint8_t> datagram) const {
    if (datagram.size() < header_size) {
        return false;
    }
    const std::size_t n = std::min<std::size_t>(header_payload_size(datagram), datagram.size() - header_size);
    const std::uint8_t computed = crc8(datagram.data() + header_size, n);
    if (computed != datagram[crc_offset]) {
        GlobalLogger::error(
            "TrennicPelnarparserDatagramType::validate_crc: packet crc received, but CRC is invalid [{:#04x} vs "
            "{:#04x}]",
            computed, datagram[crc_offset]);
        return false;
    }
    return true;
}

bool TrennicPelnarparserDatagramType::is_event(std::span<const std::uint8_t> datagram) const {
    if (datagram.size() < header_size) {
        GlobalLogger::error(
            "TrennicPelnarparserDatagramType::is_event: Unexpected received buffer size [{}], possibly bad descriptor",
            datagram.size());
        return false;
    }
    return (datagram[status_offset] >> 4) == 1;
}

result_e TrennicPelnarparserDatagramType::validate_response(std::span<const std::uint8_t> reply,
                                                            std::size_t expected_size,
                                                            const trennic_command_info_t& command,
                                                            std::size_t& payload_length) const {
    const std::size_t n = reply.size();
    if (n <= header_size) {
        GlobalLogger::error(
            "TrennicPelnarparserDatagramType::validate_response: bytes_read {} is less than "
            "trennic_pelnarparser_datagram_header {}, retrying",
            n, header_size);
        return result_e::CommandSkipResponse;
    }
    const trennic_command_info_t answered = get_command_info(reply.subspan(header_size));
    payload_length = static_cast<std::size_t>(answered.payload_size);
    const std::uint16_t size = header_payload_size(reply);
    const std::uint8_t status = reply[status_offset] & 0x0F;
    if (status != 0) {
        GlobalLogger::error(
            "TrennicPelnarparserDatagramType::validate_response: packet status is not OK [{:#04x}/{:#04x}], command {} "
            "failed, recv_header->Size={}",
            reply[status_offset], status, trennic_command_text(command), size);
        return trennic_status_to_result(status);
    }
    const auto response_size = static_cast<std::size_t>(answered.payload_size);
    if (response_size == size && response_size == expected_size) {
        return result_e::Success;
    }
    if (size == answered.words.size()) {
        GlobalLogger::info(
            "TrennicPelnarparserDatagramType::validate_response: device replied with an empty response to command {}",
            trennic_command_text(command));
    } else {
        GlobalLogger::error(
            "TrennicPelnarparserDatagramType::validate_response: got an unexpected reply from device, packet size "
            "mismatch received {}, generated {}, header {} for command {}",
            n - header_size, response_size, size, trennic_command_text(command));
    }
    return result_e::CommandUnexpectedPacket;
}

// --- the filter ---

TrennicPacketFilter::TrennicPacketFilter(std::shared_ptr<ITrennicDatagramType> datagram_type,
                                         std::optional<trennic_command_info_t> expected_command)
    : datagram_type(std::move(datagram_type)), expected_command(std::move(expected_command)) {}

std::variant<packet_t, multi_packet_filter_error_e> TrennicPacketFilter::operator()(
    const std::vector<packet_t>& reports) const {
    const std::optional<packet_t> joined = accumulate_packets(reports);
    if (!joined) {
        return multi_packet_filter_error_e::Discard;
    }
    return filter(*joined);
}

std::optional<packet_t> TrennicPacketFilter::accumulate_packets(const std::vector<packet_t>& reports) const {
    packet_t joined;
    for (const packet_t& report : reports) {
        if (report.size() < 2) {
            GlobalLogger::error("accumulate_packets: Received invalid packet without HID header from device");
            return std::nullopt;
        }
        const std::size_t length = report[1];
        if (length > report.size() - 2) {
            GlobalLogger::error("accumulate_packets: Received packet with invalid hid header size field from device");
            return std::nullopt;
        }
        if (joined.empty()) {
            joined.assign(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(length + 2));
            continue;
        }
        if (report[0] != joined[0]) {
            GlobalLogger::critical(
                "TrennicPacketFilter::accumulate_packets: Interleaved multi-page messages: current ID {}, incoming ID {}",
                joined[0], report[0]);
            return std::nullopt;
        }
        if (joined[1] + length >= 256) {
            GlobalLogger::critical(
                "TrennicPacketFilter::accumulate_packets: Message length overflow: current size {}, incoming size {}",
                joined[1], length);
            return std::nullopt;
        }
        joined.insert(joined.end(), report.begin() + 2, report.begin() + static_cast<std::ptrdiff_t>(length + 2));
        joined[1] = static_cast<std::uint8_t>(joined[1] + length);
    }
    if (joined.empty()) {
        return std::nullopt;
    }
    return joined;
}

std::variant<packet_t, multi_packet_filter_error_e> TrennicPacketFilter::filter(const packet_t& b) const {
    const std::size_t n = b.size();
    if (n == 0 || b[0] != datagram_type->get_report_id()) {
        GlobalLogger::trace("TrennicPacketFilter::filter: looks like wrong report id, ignore [{:#x}], expected {:#x}",
                            n == 0 ? 0 : b[0], datagram_type->get_report_id());
        return multi_packet_filter_error_e::Discard;
    }
    if (n < datagram_type->get_header_size() + 2) {
        GlobalLogger::error("TrennicPacketFilter::filter: invalid packet size received: {} bytes, less than header "
                            "sizes {}",
                            n, datagram_type->get_header_size());
        return multi_packet_filter_error_e::Discard;
    }
    if (n < static_cast<std::size_t>(b[1]) + 2) {
        GlobalLogger::error("TrennicPacketFilter::filter: invalid packet size received: {} bytes > input buffer size {}]",
                            b[1], n - 2);
        return multi_packet_filter_error_e::Discard;
    }
    // Completeness: SOH first, EOT last and not itself escaped.
    if (n < 6 || b[2] != trennic_soh) {
        if (n < 6) {
            GlobalLogger::error("is_complete: input size {} less than expected", n);
        } else {
            GlobalLogger::error("is_complete: packet without SOH, got {:#04x}", b[2]);
        }
        GlobalLogger::error("TrennicPacketFilter::filter: invalid packet contents. Error code: {}",
                            static_cast<int>(result_e::CommandInvalidPacket));
        return multi_packet_filter_error_e::Discard;
    }
    std::size_t escapes = 0;
    for (std::size_t i = n - 1; i > 3 && b[i - 1] == trennic_dle; --i) {
        ++escapes;
    }
    if (escapes % 2 != 0 || b[n - 1] != trennic_eot) {
        GlobalLogger::debug("is_complete: partial response, awaiting more data, input size {}", n);
        return multi_packet_filter_error_e::NeedMoreData;
    }
    packet_t u;
    u.reserve(n);
    for (std::size_t i = 3; i + 1 < n; ++i) {
        if (b[i] == trennic_dle && i + 2 < n) {
            ++i;
        }
        u.push_back(b[i]);
    }
    const std::size_t hs = datagram_type->get_header_size();
    if (u.size() < hs + 2) {
        GlobalLogger::error("TrennicPacketFilter::filter: invalid packet size received: {} bytes, less than header "
                            "sizes {}",
                            u.size(), hs);
        return multi_packet_filter_error_e::Discard;
    }
    const std::span<const std::uint8_t> datagram(u.data(), u.size() - 2);
    if (expected_command) {
        if (datagram_type->is_event(datagram)) {
            GlobalLogger::debug(
                "TrennicPacketFilter::filter: Expected command response but received event. Ignoring packet.");
            return multi_packet_filter_error_e::Discard;
        }
        const trennic_command_info_t answered = datagram_type->get_command_info(
            std::span<const std::uint8_t>(u).subspan(hs));
        if (answered.words != expected_command->words) {
            GlobalLogger::debug("TrennicPacketFilter::filter: Command response was not intented for us.");
            return multi_packet_filter_error_e::Discard;
        }
    } else if (!datagram_type->is_event(datagram)) {
        GlobalLogger::debug("TrennicPacketFilter::filter: Expected event but received response. Ignore message.");
        return multi_packet_filter_error_e::Discard;
    }
    const auto received = static_cast<std::uint16_t>(u[u.size() - 2] | (u[u.size() - 1] << 8));
    const std::uint16_t computed = crc16_ccitt(datagram.data(), datagram.size());
    if (received != computed) {
        GlobalLogger::error("validate_hid_crc: crc16 mismatch {:#06x}, computed {:#06x}", received, computed);
        GlobalLogger::error("TrennicPacketFilter::filter: Hid CRC check of packet failed with error {}. Discarding "
                            "packet.",
                            static_cast<int>(result_e::CommandInvalidPacket));
        return multi_packet_filter_error_e::Discard;
    }
    u.resize(u.size() - 2);
    if (datagram_type->get_datagram_size(u) != u.size()) {
        GlobalLogger::error("TrennicPacketFilter::filter: received size {} doesn't match datagram size {}.",
                            datagram_type->get_datagram_size(u), u.size());
        return multi_packet_filter_error_e::Discard;
    }
    if (!datagram_type->validate_crc(u)) {
        GlobalLogger::error("TrennicPacketFilter::filter: Packet CRC failed.");
        return multi_packet_filter_error_e::Discard;
    }
    return u;
}

// --- the transport ---

TrennicDatagramIO::TrennicDatagramIO(std::shared_ptr<IDeviceIOBroker> broker) : broker(std::move(broker)) {}

std::vector<packet_t> TrennicDatagramIO::split_buffer(std::span<const std::uint8_t> datagram,
                                                      const ITrennicDatagramType& datagram_type) {
    const std::vector<std::uint8_t> stream = trennic_frame_stream(datagram);
    const std::size_t report_length = broker->get_output_report_length();
    const bool length_byte = datagram_type.has_length_byte();
    const std::size_t room = report_length > (length_byte ? 2u : 1u) ? report_length - (length_byte ? 2 : 1) : 0;
    if (room == 0) {
        return {};
    }
    std::vector<packet_t> reports;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t l = std::min(room, stream.size() - at);
        packet_t report;
        report.reserve(report_length);
        report.push_back(datagram_type.get_report_id());
        if (length_byte) {
            if (l > 255) {
                GlobalLogger::critical(
                    "TrennicDatagramIO::split_buffer: Payload size does not fit into a byte. Discard request!");
                return {};
            }
            report.push_back(static_cast<std::uint8_t>(l));
        }
        report.insert(report.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                      stream.begin() + static_cast<std::ptrdiff_t>(at + l));
        report.resize(report_length, 0x00);
        reports.push_back(std::move(report));
        at += l;
    }
    return reports;
}

result_e TrennicDatagramIO::send_command(const OutByteStream& request, InByteStream& response, std::uint16_t address,
                                         const std::shared_ptr<ITrennicDatagramType>& datagram_type) {
    const std::span<const std::uint8_t> payload(request.data().data(), request.size());
    if (payload.empty()) {
        GlobalLogger::critical("TrennicDatagramIO::send_command: Unable to send empty request");
        return result_e::CommandInvalidPacket;
    }
    std::vector<std::uint8_t> datagram = datagram_type->build_header(static_cast<std::uint8_t>(address & 0xFF),
                                                                     payload, static_cast<std::uint16_t>(payload.size()));
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    const std::vector<packet_t> reports = split_buffer(datagram, *datagram_type);
    if (reports.empty()) {
        return result_e::CommandInvalidPacket;
    }
    const trennic_command_info_t command = datagram_type->get_command_info(payload);
    send_options_t options;
    options.timeout = datagram_type->get_request_timeout_ms(payload, command);
    options.attempts = datagram_type->get_send_attempts(command);
    packet_t reply;
    result_e r;
    if (datagram_type->expects_response()) {
        r = broker->send_and_wait_for_response(reports, multi_packet_filter_t(TrennicPacketFilter(datagram_type, command)),
                                               options, reply);
    } else {
        r = broker->send(reports, options);
    }
    if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("TrennicDatagramIO::send_command: device removed while sending command [{}]",
                           trennic_command_text(command));
        throw dci_exception(result_e::DeviceRemoved, "Device was removed while sending PelnarParser command");
    }
    if (r != result_e::Success) {
        return r;
    }
    if (!datagram_type->expects_response()) {
        return result_e::Success;
    }
    std::size_t payload_length = 0;
    const result_e v = datagram_type->validate_response(reply, response.size(), command, payload_length);
    if (v == result_e::Success) {
        const std::size_t hs = datagram_type->get_header_size();
        const std::size_t n = std::min(payload_length, reply.size() - hs);
        response.assign(reply.data() + hs, n);
    }
    return v;
}

std::shared_ptr<broker_queue_t> TrennicDatagramIO::subscribe_events(
    const std::shared_ptr<ITrennicDatagramType>& datagram_type) {
    return broker->subscribe(multi_packet_filter_t(TrennicPacketFilter(datagram_type, std::nullopt)));
}

}  // namespace ulvor::dci
