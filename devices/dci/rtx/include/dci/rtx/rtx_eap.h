#pragma once
// The RTX EAP frame that drives an RTX DECT module over its HID interface, the request
// objects that serialise to it, the view of a received message and the broker filter that
// picks messages out of the received reports.
//
// Frame: 0x10, length (big endian: the bytes after the length field), sequence byte (the
// nibble in bits 7..4), 0x00, service byte, then the payload: the primitive (u16 LE) and
// its parameters, all little endian. A frame travels in 64-byte reports of id 0x58, each
// carrying the next 63 frame bytes, the last one filled with 0xEE.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "dci/common/buffer_view.h"
#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

inline constexpr std::uint8_t rtx_report_id = 0x58;
inline constexpr std::size_t rtx_report_size = 64;
inline constexpr std::size_t rtx_report_frame_bytes = rtx_report_size - 1;
inline constexpr std::uint8_t rtx_report_fill = 0xEE;
inline constexpr std::uint8_t rtx_frame_start = 0x10;
inline constexpr std::size_t rtx_frame_header_size = 6;

inline constexpr std::uint8_t rtx_service_hw_test = 0x00;
inline constexpr std::uint8_t rtx_service_fwu = 0x01;

inline constexpr std::uint16_t rtx_hw_test_req = 0xF066;
inline constexpr std::uint16_t rtx_hw_test_cfm = 0xF067;
inline constexpr std::uint16_t rtx_event_ind = 0xF063;
// The test id of a sub-command request, answered with the sub-command as the function.
inline constexpr std::uint16_t rtx_subcommand_test_id = 0x5D;

// Offsets in a received message (the reports joined, report id first).
inline constexpr std::size_t rtx_cfm_opcode_offset = 7;
inline constexpr std::size_t rtx_cfm_func_offset = 9;
inline constexpr std::size_t rtx_cfm_len_offset = 11;
inline constexpr std::size_t rtx_cfm_payload_offset = 13;

class RtxCfm;

class IRtxRequest {
public:
    virtual ~IRtxRequest() = default;
    // The whole frame. Throws dci_exception InvalidParameter for a payload the 16-bit
    // length field cannot count.
    virtual std::vector<std::uint8_t> to_bytes() const = 0;
    // The primitive of the expected confirm; 0 when none is expected.
    virtual std::uint16_t get_confirm_primitive() const = 0;
    virtual bool is_matching_confirm(const std::shared_ptr<RtxCfm>& confirm) const = 0;
    virtual void set_sequence_nibble(std::uint8_t nibble) = 0;
};

class RtxEapMessage : public IRtxRequest {
public:
    std::vector<std::uint8_t> to_bytes() const override;
    std::uint16_t get_confirm_primitive() const override;
    bool is_matching_confirm(const std::shared_ptr<RtxCfm>& confirm) const override;
    void set_sequence_nibble(std::uint8_t nibble) override;

    const std::vector<std::uint8_t>& get_payload() const { return payload; }
    std::uint8_t get_service() const { return service; }
    std::uint8_t get_sequence() const { return sequence; }

    // The six header bytes for a frame whose length field is `length`.
    std::vector<std::uint8_t> make_header(std::uint16_t length) const;

protected:
    RtxEapMessage() = default;

    std::vector<std::uint8_t> payload;
    std::optional<std::uint16_t> confirm_primitive;
    std::uint8_t service = rtx_service_hw_test;
    std::uint8_t sequence = 0;
};

// A hardware-test request: 0xF066, 01 00, the test id, the size of sub-command and data,
// the sub-command, the data. Confirmed by 0xF067 carrying the test id (or, for test id
// 0x5D, the sub-command) as its function.
class HwTestRequest : public RtxEapMessage {
public:
    HwTestRequest(std::uint16_t test_id, std::uint8_t subcommand, const std::vector<std::uint8_t>& data);

    bool is_matching_confirm(const std::shared_ptr<RtxCfm>& confirm) const override;

    std::uint16_t get_test_id() const { return test_id; }
    std::uint8_t get_subcommand() const { return subcommand; }

private:
    std::uint16_t test_id;
    std::uint8_t subcommand;
};

// One received message: the first report whole, each further report without its id.
class RtxCfm {
public:
    explicit RtxCfm(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // Throw dci_exception CommandInvalidPacket for a message too short to hold the field.
    std::uint16_t opcode() const;
    std::uint16_t getFunc() const;
    std::uint16_t getLen() const;
    // From the data on to the end of the message (the fill included); never cut to getLen.
    BufferView payload() const;
    // From the primitive on to the end.
    BufferView body() const;
    bool is_rtx_message() const { return is_rtx_message(bytes_); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

    // Report id 0x58 and more than 12 bytes; a too short 0x58 message is logged.
    static bool is_rtx_message(std::span<const std::uint8_t> bytes);

private:
    std::uint16_t read_field(std::size_t offset, const char* accessor) const;

    std::vector<std::uint8_t> bytes_;
};

// The broker filter over the reports gathered so far: more are needed until the frame's
// length is covered, then the joined message is accepted or the reports dropped.
class RtxPacketFilter {
public:
    enum class kind_e : std::int32_t {
        response = 0,  // the confirm of `request`
        event = 1,     // unsolicited event messages
        fwu = 2,       // the firmware-update messages a module sends
    };

    RtxPacketFilter(kind_e kind, std::shared_ptr<IRtxRequest> request) : kind(kind), request(std::move(request)) {}

    std::variant<packet_t, multi_packet_filter_error_e> operator()(const std::vector<packet_t>& reports) const;

    // Whether a module sends this firmware-update primitive.
    static bool is_incoming_fwu_primitive(std::uint16_t primitive);

    kind_e kind;
    std::shared_ptr<IRtxRequest> request;
};

}  // namespace ulvor::dci
