/*
 * Frames outgoing requests and checks and takes apart received packets. serialize() puts the
 * header from get_header() in front of the payload; for a received buffer, validate() tests the
 * header fields, the length and the CRC, and get_payload() cuts out the payload. The command
 * lookup reads the payload as 16-bit words and keeps the table entry it finds in command_info_.
 * The header's length and CRC cover the payload alone.
 */
#include "dci/qtil/qtil_packet.h"

#include <cstring>
#include <span>

#include "dci/common/checksum.h"
#include "dci/common/logger.h"
#include "dci/qtil/qtil_command_table.h"

namespace ulvor::dci {

std::vector<std::uint16_t> QtilPacket::get_command_words() const {
    const BufferView payload = get_payload();
    std::vector<std::uint16_t> words;
    words.reserve(payload.size() / 2);
    for (std::size_t i = 0; i < payload.size(); i += 2) {
        const std::uint8_t low = payload[i];
        // Words are stored low byte first: the payload bytes 0x34 0x12 become 0x1234.
        words.push_back(static_cast<std::uint16_t>(low | (payload[i + 1] << 8)));
    }
    return words;
}

const qtil_command_info_t& QtilPacket::get_command_info() const {
    // The lookup runs on the first call only. The empty entry of an unknown command is kept as
    // well, so later calls do not log the miss again.
    if (!command_info_) {
        const auto words = get_command_words();
        // The qualified name is needed: inside the class, the member of the same name hides the
        // free function.
        command_info_ = ulvor::dci::get_command_info(words.data(), words.size(), qtil_command_table());
    }
    return *command_info_;
}

std::array<std::uint8_t, qtil_header_size> QtilRequest::get_header() const {
    const auto payload = bytes_.span();
    // Sent low byte first, at bytes 9 and 10 of the header: a payload of 0x0123 bytes gives 0x23,
    // 0x01.
    const auto length = static_cast<std::uint16_t>(payload.size());
    return {
        QTIL_REPORT_ID,
        static_cast<std::uint8_t>(QTIL_DATAGRAM_Preamble & 0xFF),
        static_cast<std::uint8_t>(QTIL_DATAGRAM_Preamble >> 8),
        0x01,
        0x00,
        address_.parent_path,
        0x00,
        address_.path,
        address_.subaddress,
        static_cast<std::uint8_t>(length & 0xFF),
        static_cast<std::uint8_t>(length >> 8),
        crc8(payload.data(), payload.size()),
        0x00,
    };
}

std::vector<std::uint8_t> QtilRequest::serialize() const {
    const auto header = get_header();
    const auto payload = bytes_.span();
    std::vector<std::uint8_t> bytes(header.size() + payload.size());
    std::memcpy(bytes.data(), header.data(), header.size());
    // An empty payload may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!payload.empty()) {
        std::memcpy(bytes.data() + header.size(), payload.data(), payload.size());
    }
    return bytes;
}

bool QtilReceivedPacket::validate() const {
    const std::size_t size = bytes_.size();
    if (size == 0) {
        GlobalLogger::error(
            "QtilReceivedPacket::validate: invalid packet size received: {} bytes, less than size of header that "
            "includes report id {}",
            size, 1);
        return false;
    }
    const std::uint8_t* b = bytes_.data();
    // Tested before the full header size, so a short report with another id gives a debug line and
    // not an error.
    if (b[qtil_offset::report_id] != QTIL_REPORT_ID) {
        GlobalLogger::debug(
            "QtilReceivedPacket::validate: Unexpected report id [{}] received. Expected QTIL_REPORT_ID [{}]",
            b[qtil_offset::report_id], QTIL_REPORT_ID);
        return false;
    }
    if (size < qtil_header_size) {
        GlobalLogger::error("QtilReceivedPacket::validate: invalid packet size received: {} bytes, less than header size {}",
                            size, qtil_header_size);
        return false;
    }
    const auto preamble = static_cast<std::uint16_t>(b[qtil_offset::preamble] | (b[qtil_offset::preamble + 1] << 8));
    if (preamble != QTIL_DATAGRAM_Preamble) {
        GlobalLogger::debug(
            "QtilReceivedPacket::validate: Unexpected preamble [{}] received. Expected QTIL_DATAGRAM_Preamble [{}]",
            preamble, QTIL_DATAGRAM_Preamble);
        return false;
    }
    const std::size_t length = payload_length();
    // Only a buffer that is too short fails; bytes after the stated payload are accepted and stay
    // out of the CRC.
    if (size < length + qtil_header_size) {
        GlobalLogger::error("QtilReceivedPacket::validate: invalid packet size received: {} bytes > input buffer size {}]",
                            length, size - qtil_header_size);
        return false;
    }
    const std::uint8_t computed = crc8(b + qtil_offset::payload, length);
    if (computed != b[qtil_offset::crc]) {
        GlobalLogger::error("QtilReceivedPacket::validate: packet crc received, but CRC is invalid [{:#04x} vs {:#04x}]",
                            computed, b[qtil_offset::crc]);
        return false;
    }
    return true;
}

// Makes its own size check and does not rely on validate() having run: a buffer shorter than the
// header, or a stated length that goes past the end, gives an empty view and a critical log line.
BufferView QtilReceivedPacket::get_payload() const {
    const std::size_t size = bytes_.size();
    const std::size_t length = size >= qtil_header_size ? payload_length() : 0;
    if (size < length + qtil_header_size) {
        GlobalLogger::critical(
            "QtilReceivedPacket::get_payload: Received packet has invalid payload size in header. Size stated in "
            "header: {}, actual payload size: {}",
            length, size < qtil_header_size ? 0 : size - qtil_header_size);
        return {};
    }
    return BufferView(bytes_.data() + qtil_offset::payload, length);
}

qtil_command_info_t get_command_info(const std::uint16_t* words, std::size_t count,
                                     const std::vector<qtil_command_info_t>& table) {
    const std::span<const std::uint16_t> command(words, count);
    // A null pointer means that no row matches; the caller then gets a value-initialized entry,
    // not an error code.
    if (const auto* row = find_command_info(command, table)) {
        return *row;
    }
    GlobalLogger::critical("get_command_info: command not found! {}", detail::command_head_text(command));
    return {};
}

}  // namespace ulvor::dci
