/*
 * Builds fixed-size HID feature reports, sends each one and reads back the camera's answer. The
 * free functions lay out and checksum a packet; the public methods fill in the fields of one
 * request and pass it to one of two exchange helpers, which both end in the same reply check.
 * Transport and reply errors come back as result codes, while an unusable report size or an
 * oversized data block throws. The firmware update drives the calls in order: enter and probe,
 * info, digest, commit, then the data packets, status polls, and an acknowledge once the camera is
 * back.
 */
#include "dci/camera/xandrel_protocol.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "dci/common/checksum.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/raw_device_io.h"

namespace ulvor::dci {

namespace xandrel {

namespace {

constexpr std::uint8_t report_id = 0x01;
// Bytes 1 and 2 hold the CRC, low byte first, and stay outside the range it covers, which starts
// at the head.
constexpr std::size_t crc_at = 1;
constexpr std::size_t head_at = 3;
constexpr std::size_t length_at = 5;

// Writes the low byte first whatever the host's byte order: 63 is stored as 3F 00 00 00. The
// caller must leave four bytes from the offset on.
void put_u32(std::vector<std::uint8_t>& p, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        p[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

std::uint32_t get_u32(const std::vector<std::uint8_t>& p, std::size_t at) {
    return static_cast<std::uint32_t>(p[at]) | (static_cast<std::uint32_t>(p[at + 1]) << 8) |
           (static_cast<std::uint32_t>(p[at + 2]) << 16) | (static_cast<std::uint32_t>(p[at + 3]) << 24);
}

}  // namespace

// Unset bytes stay zero, which matters because the CRC later covers the padding too. The length
// must reach at least past the length field, 9 bytes.
std::vector<std::uint8_t> make_packet(std::uint32_t length, const char head[2]) {
    std::vector<std::uint8_t> p(length, 0);
    p[0] = report_id;
    p[head_at] = static_cast<std::uint8_t>(head[0]);
    p[head_at + 1] = static_cast<std::uint8_t>(head[1]);
    // The length field leaves out the report id, so a 64-byte report carries 63.
    put_u32(p, length_at, length - 1);
    return p;
}

// Must run after the last field is written, as it covers everything from the head to the end of
// the report; for 64 bytes that is 61 bytes.
void fill_crc(std::vector<std::uint8_t>& packet) {
    const std::uint16_t crc = crc16_ccitt(packet.data() + head_at, packet.size() - head_at);
    packet[crc_at] = static_cast<std::uint8_t>(crc);
    packet[crc_at + 1] = static_cast<std::uint8_t>(crc >> 8);
}

}  // namespace xandrel

using namespace xandrel;

// Throwing here means no half-usable object exists: the device's get_protocol stores nothing and
// tries again on its next call, which the wait after a reboot relies on.
XandrelProtocol::XandrelProtocol(std::shared_ptr<HIDDeviceIO> io) : io_(std::move(io)) {
    length_ = io_ ? io_->get_feature_report_length() : 0;
    if (length_ < min_report_length || length_ > max_report_length) {
        GlobalLogger::critical("XandrelProtocol: XANDREL hid feature size {} outside range {} to {}", length_,
                               min_report_length, max_report_length);
        throw dci_exception(result_e::DeviceUnsupported, "Invalid HID feature size outside range");
    }
}

// Reads one reply and checks it against the request it should answer. Status is written only on
// success, and progress only when the reply carries it, so a caller presets progress to tell the
// two apart; the flashing loop uses -1.
result_e XandrelProtocol::receive_status(const std::vector<std::uint8_t>& packet, std::uint8_t& status,
                                         int* progress) {
    std::vector<std::uint8_t> reply(length_, 0);
    // A HID feature read names the wanted report by the id in byte 0.
    reply[0] = 0x01;
    if (const result_e r = io_->get_feature(reply.data(), length_); r != result_e::Success) {
        GlobalLogger::error("XandrelProtocol::receive_status: get_feature failed: '{}'", r);
        return r;
    }
    // The reply's length field sets the CRC range; one that would reach past the report
    // (or is too small to cover anything) is a broken packet, and nothing past the report
    // is read.
    const std::uint32_t length_field = get_u32(reply, 5);
    // Testing for less than 2 first keeps the unsigned subtraction from wrapping. With a 64-byte
    // report the largest length accepted is 63, whose CRC range ends exactly at the last byte.
    if (length_field < 2 || length_field - 2 > length_ - 3) {
        GlobalLogger::error("XandrelProtocol::receive_status: reply length {} does not fit the {}-byte report",
                            length_field, length_);
        return result_e::CommandInvalidPacket;
    }
    const std::uint16_t computed = crc16_ccitt(reply.data() + 3, length_field - 2);
    const std::uint16_t received = static_cast<std::uint16_t>(reply[1] | (reply[2] << 8));
    if (computed != received) {
        GlobalLogger::error("XandrelProtocol::receive_status: wrong crc report_data.crc={:#04x}, checksum={}", received,
                            computed);
        return result_e::CommandInvalidPacket;
    }
    // A reply repeats the two head letters of its request, so an answer headed "CC" to an "FD"
    // packet is refused. Coming after the CRC check, a mismatch here means a well-formed reply to
    // something else, not a damaged one.
    if (reply[3] != packet[3] || reply[4] != packet[4]) {
        GlobalLogger::error("XandrelProtocol::receive_status: wrong reply report_data.common.head={}, "
                            "packet.common.head={}",
                            std::string(reply.begin() + 3, reply.begin() + 5),
                            std::string(packet.begin() + 3, packet.begin() + 5));
        return result_e::CommandUnexpectedPacket;
    }
    status = reply[13];
    if (get_u32(reply, 9) > 1 && status == static_cast<std::uint8_t>(xandrel_status_e::in_progress) && progress) {
        *progress = reply[14];
    }
    return result_e::Success;
}

// Hands the status back uninterpreted, for requests where something other than ACK is a normal
// answer.
result_e XandrelProtocol::send_and_get_status(std::vector<std::uint8_t>& packet, std::uint8_t& status,
                                              int* progress) {
    fill_crc(packet);
    if (const result_e r = io_->set_feature(packet.data(), length_); r != result_e::Success) {
        GlobalLogger::error("XandrelProtocol::send_and_get_status: sending report failed res={}", r);
        return r;
    }
    return receive_status(packet, status, progress);
}

// For requests that succeed only with ACK: any other status, in progress included, becomes
// CommandFailed.
result_e XandrelProtocol::send_and_ack(std::vector<std::uint8_t>& packet) {
    fill_crc(packet);
    if (const result_e r = io_->set_feature(packet.data(), length_); r != result_e::Success) {
        GlobalLogger::error("XandrelProtocol::send_and_get_status: sending report failed res={}", r);
        GlobalLogger::error("XandrelProtocol::send_and_ack: failed with error '{}'", r);
        return r;
    }
    std::uint8_t status = 0;
    if (const result_e r = receive_status(packet, status, nullptr); r != result_e::Success) {
        GlobalLogger::error("XandrelProtocol::send_and_ack: failed with error '{}'", r);
        return r;
    }
    if (status != static_cast<std::uint8_t>(xandrel_status_e::ack)) {
        GlobalLogger::error("XandrelProtocol::send_and_ack: expected ACK (0x08), but got status {:#04x}", status);
        return result_e::CommandFailed;
    }
    return result_e::Success;
}

result_e XandrelProtocol::send_command(const char* text) {
    auto p = make_packet(length_, "CC");
    // Text is cut so that at least one zero byte follows it in the report.
    const std::size_t n = std::min<std::size_t>(std::strlen(text), length_ - 14);
    std::copy_n(text, n, p.begin() + 13);
    return send_and_ack(p);
}

result_e XandrelProtocol::enter_update_mode() { return send_command("go into update"); }
result_e XandrelProtocol::probe_update_mode() { return send_command("update probe"); }
result_e XandrelProtocol::commit_update() { return send_command("update commit"); }
result_e XandrelProtocol::acknowledge_update() { return send_command("update acknowledge"); }

// Polls the flashing state, so it can't go through send_command, which would turn in-progress and
// finish into failures.
result_e XandrelProtocol::get_update_status(std::uint8_t& status, int& progress) {
    auto p = make_packet(length_, "CC");
    const char text[] = "update status";
    std::copy_n(text, sizeof text - 1, p.begin() + 13);
    return send_and_get_status(p, status, &progress);
}

result_e XandrelProtocol::send_firmware_info(const std::string& name, std::uint32_t size, std::uint8_t transfer_id) {
    auto p = make_packet(length_, "FI");
    // Announces the same block size that the sending loop uses to split the image.
    put_u32(p, 9, max_payload());
    put_u32(p, 13, size);
    p[17] = 1;
    p[18] = transfer_id;
    p[19] = 1;
    // A name too long for the rest of the report is cut without an error.
    const std::size_t n = std::min<std::size_t>(name.size(), length_ - 25);
    std::copy_n(name.begin(), n, p.begin() + 25);
    return send_and_ack(p);
}

result_e XandrelProtocol::send_firmware_md5(const std::uint8_t digest[16], std::uint32_t size,
                                            std::uint8_t transfer_id) {
    auto p = make_packet(length_, "FM");
    put_u32(p, 9, size);
    p[13] = 1;
    p[14] = transfer_id;
    put_u32(p, 15, 33);
    // The digest goes in as 16 raw bytes, whereas the name sent before it spells the same digest
    // in hex.
    std::copy_n(digest, 16, p.begin() + 25);
    return send_and_ack(p);
}

// The index counts from 0, so the last packet carries count - 1. The transfer id must match the
// one sent with the info and digest packets.
result_e XandrelProtocol::send_firmware_packet(const std::vector<std::uint8_t>& data, std::uint32_t index,
                                               std::uint32_t count, std::uint8_t transfer_id) {
    if (data.size() > max_payload() || data.size() > max_data_length) {
        throw dci_exception(result_e::GenericFailure,
                            fmt::format("XandrelProtocol::send_firmware_packet: wrong packet size={}\n", data.size()));
    }
    auto p = make_packet(length_, "FD");
    put_u32(p, 9, index);
    put_u32(p, 13, count);
    p[17] = 1;
    p[18] = transfer_id;
    // The real size lets a short last block be told from its zero padding: 100 bytes in blocks of
    // 39 end with a block of 22.
    put_u32(p, 21, static_cast<std::uint32_t>(data.size()));
    std::copy(data.begin(), data.end(), p.begin() + 25);
    return send_and_ack(p);
}

}  // namespace ulvor::dci
