#pragma once
// The Qtil datagram: a 13-byte header (the report id, then the 12-byte kovrand header)
// and a payload of little-endian 16-bit words. QtilRequest builds an outgoing one,
// QtilReceivedPacket checks and reads an incoming report. Packets are short-lived and
// view bytes their caller keeps alive; validate and the field reads never allocate.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "dci/common/buffer_view.h"
#include "dci/common/command_info.h"
#include "dci/qtil/qtil_datagram_io.h"

namespace ulvor::dci {

using qtil_command_info_t = command_info_t<std::uint16_t>;

inline constexpr std::uint8_t QTIL_REPORT_ID = 0x01;
inline constexpr std::uint16_t QTIL_DATAGRAM_Preamble = 0xFEEB;
inline constexpr std::size_t qtil_header_size = 13;
// Header byte 6 of an event; any other value makes an answer with the status in its high nibble.
inline constexpr std::uint8_t qtil_event_type = 0x01;

namespace qtil_offset {
inline constexpr std::size_t report_id = 0;
inline constexpr std::size_t preamble = 1;
inline constexpr std::size_t parent_path = 5;
inline constexpr std::size_t type_status = 6;
inline constexpr std::size_t path = 7;
inline constexpr std::size_t subaddress = 8;
inline constexpr std::size_t payload_length = 9;
inline constexpr std::size_t crc = 11;
inline constexpr std::size_t payload = 13;
}  // namespace qtil_offset

class QtilPacket {
public:
    virtual ~QtilPacket() = default;
    virtual BufferView get_payload() const = 0;

    // The payload as consecutive little-endian words; an odd length throws
    // dci_exception InvalidParameter at its last byte.
    std::vector<std::uint16_t> get_command_words() const;
    // The command-table row of the payload's words, looked up once; the empty row when
    // the table has none.
    const qtil_command_info_t& get_command_info() const;

protected:
    explicit QtilPacket(BufferView bytes) : bytes_(bytes) {}
    BufferView bytes_;

private:
    mutable std::optional<qtil_command_info_t> command_info_;
};

class QtilRequest : public QtilPacket {
public:
    QtilRequest(BufferView payload, const IQtilDatagramIO::pelnarparser_address_t& address, std::int32_t unused = 0)
        : QtilPacket(payload), address_(address), unused_(unused) {}

    BufferView get_payload() const override { return bytes_; }
    std::array<std::uint8_t, qtil_header_size> get_header() const;
    // The header followed by the payload.
    std::vector<std::uint8_t> serialize() const;

private:
    IQtilDatagramIO::pelnarparser_address_t address_;
    [[maybe_unused]] std::int32_t unused_;
};

class QtilReceivedPacket : public QtilPacket {
public:
    // The whole received report, header included.
    explicit QtilReceivedPacket(BufferView report) : QtilPacket(report) {}

    // The acceptance checks, in order; the first failing one logs and answers false.
    bool validate() const;
    // The payload the header states; an empty view, after a log line, when the report
    // is shorter than that.
    BufferView get_payload() const override;

    // Field reads; the report must hold a whole header.
    std::uint8_t type_status() const { return bytes_.data()[qtil_offset::type_status]; }
    std::uint8_t status() const { return static_cast<std::uint8_t>(type_status() >> 4); }
    bool is_event() const { return type_status() == qtil_event_type; }
    std::uint8_t address_byte1() const { return bytes_.data()[qtil_offset::path]; }
    std::uint8_t address_byte2() const { return bytes_.data()[qtil_offset::subaddress]; }
    std::uint16_t payload_length() const {
        return static_cast<std::uint16_t>(bytes_.data()[qtil_offset::payload_length] |
                                          (bytes_.data()[qtil_offset::payload_length + 1] << 8));
    }
};

// The first row of `table` whose words begin `words`; the empty row, after a critical log
// line naming at most five words, when none does.
qtil_command_info_t get_command_info(const std::uint16_t* words, std::size_t count,
                                     const std::vector<qtil_command_info_t>& table);

}  // namespace ulvor::dci
