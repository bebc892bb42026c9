#include "dci/rtx/rtx_eap.h"

#include <algorithm>
#include <array>
#include <limits>

#include <fmt/format.h>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/rtx/rtx_byte_buffer.h"

namespace ulvor::dci {

namespace {

// The room a HwTestRequest's payload is built in: one report's frame bytes after the header.
constexpr std::size_t hw_test_payload_reserve = 58;
// A message needs more than this many bytes to hold its header fields.
constexpr std::size_t rtx_min_message_size = 12;

constexpr std::array<std::uint16_t, 11> incoming_fwu_primitives = {
    0x4F02, 0x4F01, 0x4F05, 0x4F04, 0x4F09, 0x4F07, 0x4F0B, 0x4F0C, 0x4F0D, 0x4F14, 0x4F11,
};

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::vector<std::uint8_t> RtxEapMessage::make_header(std::uint16_t length) const {
    return {rtx_frame_start,
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length & 0xFF),
            sequence,
            0x00,
            service};
}

std::vector<std::uint8_t> RtxEapMessage::to_bytes() const {
    constexpr std::size_t max_payload = std::numeric_limits<std::uint16_t>::max() - 3;
    if (payload.size() > max_payload) {
        // A wrapped length would make the module cut the frame at the wrong byte.
        throw dci_exception(result_e::InvalidParameter,
                            fmt::format("RtxEapMessage::to_bytes: payload of {} bytes does not fit the frame length "
                                        "(at most {})",
                                        payload.size(), max_payload));
    }
    std::vector<std::uint8_t> frame = make_header(static_cast<std::uint16_t>(payload.size() + 3));
    frame.reserve(frame.size() + payload.size());
    write_bytes(frame, payload);
    return frame;
}

std::uint16_t RtxEapMessage::get_confirm_primitive() const { return confirm_primitive.value_or(0); }

bool RtxEapMessage::is_matching_confirm(const std::shared_ptr<RtxCfm>& confirm) const {
    return confirm && confirm_primitive.has_value() && *confirm_primitive == confirm->opcode();
}

void RtxEapMessage::set_sequence_nibble(std::uint8_t nibble) { sequence = static_cast<std::uint8_t>(nibble << 4); }

HwTestRequest::HwTestRequest(std::uint16_t test_id, std::uint8_t subcommand, const std::vector<std::uint8_t>& data)
    : test_id(test_id), subcommand(subcommand) {
    payload.reserve(hw_test_payload_reserve);
    write_u16_le(payload, rtx_hw_test_req);
    write_u8(payload, 0x01);
    write_u8(payload, 0x00);
    write_u16_le(payload, test_id);
    write_u16_le(payload, static_cast<std::uint16_t>(data.size() + 1));
    write_u8(payload, subcommand);
    write_bytes(payload, data);
    confirm_primitive = rtx_hw_test_cfm;
    service = rtx_service_hw_test;
}

bool HwTestRequest::is_matching_confirm(const std::shared_ptr<RtxCfm>& confirm) const {
    if (!confirm) {
        return false;
    }
    const std::uint16_t expected = test_id == rtx_subcommand_test_id ? subcommand : test_id;
    return confirm->getFunc() == expected && confirm->opcode() == rtx_hw_test_cfm;
}

std::uint16_t RtxCfm::read_field(std::size_t offset, const char* accessor) const {
    if (bytes_.size() <= offset + 1) {
        throw dci_exception(result_e::CommandInvalidPacket,
                            fmt::format("RtxCfm::{}: Length ({} bytes) too short for RTX report: {}", accessor,
                                        bytes_.size(), to_hex_string(bytes_, " ")));
    }
    return le16(bytes_.data() + offset);
}

std::uint16_t RtxCfm::opcode() const { return read_field(rtx_cfm_opcode_offset, "opcode"); }
std::uint16_t RtxCfm::getFunc() const { return read_field(rtx_cfm_func_offset, "getFunc"); }
std::uint16_t RtxCfm::getLen() const { return read_field(rtx_cfm_len_offset, "getLen"); }

BufferView RtxCfm::payload() const {
    if (bytes_.size() <= rtx_min_message_size) {
        GlobalLogger::warning("RtxCfm::payload: Length ({} bytes) too short for RTX report: {}", bytes_.size(),
                              to_hex_string(bytes_, " "));
        return {};
    }
    const std::size_t available = bytes_.size() - rtx_cfm_payload_offset;
    const std::uint16_t length = getLen();
    if (available < length) {
        GlobalLogger::warning("RtxCfm::payload: Length field ({}) too big for actual payload size ({}): {}", length,
                              available, to_hex_string(bytes_, " "));
    }
    return BufferView(bytes_.data() + rtx_cfm_payload_offset, bytes_.data() + bytes_.size());
}

BufferView RtxCfm::body() const {
    const std::uint8_t* end = bytes_.data() + bytes_.size();
    if (bytes_.size() < rtx_cfm_opcode_offset) {
        return BufferView(end, end);
    }
    return BufferView(bytes_.data() + rtx_cfm_opcode_offset, end);
}

bool RtxCfm::is_rtx_message(std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes[0] != rtx_report_id) {
        return false;
    }
    if (bytes.size() <= rtx_min_message_size) {
        GlobalLogger::critical("RtxCfm::is_rtx_message: Length ({} bytes) too short for RTX report: {}", bytes.size(),
                               to_hex_string(bytes, " "));
        return false;
    }
    return true;
}

bool RtxPacketFilter::is_incoming_fwu_primitive(std::uint16_t primitive) {
    return std::find(incoming_fwu_primitives.begin(), incoming_fwu_primitives.end(), primitive) !=
           incoming_fwu_primitives.end();
}

std::variant<packet_t, multi_packet_filter_error_e> RtxPacketFilter::operator()(
    const std::vector<packet_t>& reports) const {
    if (reports.empty() || reports.back().empty()) {
        GlobalLogger::debug("RtxPacketFilter::operator(): received empty packet, ignore");
        return multi_packet_filter_error_e::Discard;
    }
    const packet_t& newest = reports.back();
    if (!RtxCfm::is_rtx_message(newest)) {
        GlobalLogger::debug("RtxPacketFilter::operator(): received packet with invalid report id [{}], expected {}",
                            newest[0], rtx_report_id);
        return multi_packet_filter_error_e::Discard;
    }
    const packet_t& first = reports.front();
    if (first.size() <= rtx_frame_header_size) {
        return multi_packet_filter_error_e::NeedMoreData;
    }
    std::size_t gathered = 0;
    for (const auto& r : reports) {
        gathered += r.empty() ? 0 : r.size() - 1;
    }
    const std::size_t frame_length = static_cast<std::size_t>((first[2] << 8) | first[3]) + 3;
    if (gathered < frame_length) {
        return multi_packet_filter_error_e::NeedMoreData;
    }

    // The primitive lies in the first report (every report holds more than 12 bytes), so a
    // message is judged before it is joined and a rejected one costs no allocation.
    const std::uint16_t primitive = le16(first.data() + rtx_cfm_opcode_offset);
    auto join = [&reports] {
        std::size_t total = reports.front().size();
        for (std::size_t i = 1; i < reports.size(); ++i) {
            total += reports[i].empty() ? 0 : reports[i].size() - 1;
        }
        packet_t joined;
        joined.reserve(total);
        joined.insert(joined.end(), reports.front().begin(), reports.front().end());
        for (std::size_t i = 1; i < reports.size(); ++i) {
            if (!reports[i].empty()) {
                joined.insert(joined.end(), reports[i].begin() + 1, reports[i].end());
            }
        }
        return joined;
    };

    switch (kind) {
    case kind_e::response:
        if (!request) {
            GlobalLogger::critical(
                "RtxPacketFilter::operator(): We shouldn't get here for the response without request: {}, ignore "
                "packet",
                to_hex_string(join(), " "));
            return multi_packet_filter_error_e::Discard;
        }
        if (primitive == request->get_confirm_primitive()) {
            return join();
        }
        GlobalLogger::debug(
            "RtxPacketFilter::operator(): Not expected opcode for response (is {:#06x}, expected {:#06x}), ignore "
            "packet",
            primitive, request->get_confirm_primitive());
        return multi_packet_filter_error_e::Discard;
    case kind_e::event:
        if (primitive == rtx_event_ind) {
            return join();
        }
        return multi_packet_filter_error_e::Discard;
    case kind_e::fwu:
        if (is_incoming_fwu_primitive(primitive)) {
            return join();
        }
        GlobalLogger::debug("RtxPacketFilter::operator(): packet contains unknown fwu opcode, ignore {:#x}, bytes: {}",
                            primitive, to_hex_string(join(), " "));
        return multi_packet_filter_error_e::Discard;
    }
    return multi_packet_filter_error_e::Discard;
}

}  // namespace ulvor::dci
