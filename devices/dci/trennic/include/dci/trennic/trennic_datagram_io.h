#pragma once
// The Trennic datagram and its HID link. A datagram is a 12-byte header (magic EF BE 01 00,
// kind/status, 0x04, address, sequence, payload size, payload CRC-8, 0) and a payload that
// begins with the command bytes. On HID it travels as a stream (SOH 0x01, the datagram and
// its CRC-16/XMODEM with 0x01, 0x04 and 0x10 escaped by 0x10, EOT 0x04) cut into reports of
// the output report length: report id, a length byte where the link has one, the stream
// bytes, zero padding.
// TrennicDatagramIO sends one command and returns its reply payload through the device's
// I/O broker; TrennicPacketFilter joins the reports of one message on the broker's receive
// thread and tells the awaited reply from events and from replies to other commands.
// ITrennicDatagramType holds what differs between links (the base station's own HID link
// here, the tunnel to the device in the base's USB port elsewhere).
// Threads: any thread may send; the broker serialises the exchanges. A datagram type is
// shared by its parser and every filter built for it; its sequence counter is atomic.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "dci/common/byte_stream.h"
#include "dci/common/command_info.h"
#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

using trennic_command_info_t = command_info_t<std::uint8_t>;

inline constexpr std::uint8_t trennic_soh = 0x01;
inline constexpr std::uint8_t trennic_eot = 0x04;
inline constexpr std::uint8_t trennic_dle = 0x10;
inline constexpr std::uint8_t trennic_base_report_id = 0x48;
inline constexpr std::uint8_t trennic_rtx_headset_report_id = 0xE9;
// How long one attempt waits for a reply on the base station's link.
inline constexpr std::chrono::milliseconds trennic_response_timeout{11000};
// The protocol-version query is tried this often; every other command once.
inline constexpr std::uint32_t trennic_protocol_query_attempts = 5;

// The reply status nibble as a result.
result_e trennic_status_to_result(std::uint8_t status);

// "01:04 []": the row's command bytes in lower-case hex joined by ':', a blank, its name.
std::string trennic_command_text(const trennic_command_info_t& row);

// The HID stream of a datagram: SOH, stuffed datagram, stuffed CRC-16 (low byte first), EOT.
std::vector<std::uint8_t> trennic_frame_stream(std::span<const std::uint8_t> datagram);

class ITrennicDatagramType {
public:
    virtual ~ITrennicDatagramType() = default;
    virtual std::uint32_t get_header_size() const = 0;
    virtual std::uint32_t get_datagram_size(std::span<const std::uint8_t> datagram) const = 0;
    virtual std::vector<std::uint8_t> build_header(std::uint8_t address, std::span<const std::uint8_t> payload,
                                                   std::uint16_t payload_length) = 0;
    virtual std::chrono::milliseconds get_response_timeout_ms(const trennic_command_info_t& command) const = 0;
    // The wait of one attempt for this request; by default that of its command record.
    virtual std::chrono::milliseconds get_request_timeout_ms(std::span<const std::uint8_t> request,
                                                             const trennic_command_info_t& command) const {
        static_cast<void>(request);
        return get_response_timeout_ms(command);
    }
    virtual std::uint32_t get_send_attempts(const trennic_command_info_t& command) const = 0;
    virtual std::uint8_t get_report_id() const = 0;
    virtual bool has_length_byte() const = 0;
    virtual trennic_command_info_t get_command_info(std::span<const std::uint8_t> bytes) const = 0;
    virtual bool expects_response() const = 0;
    virtual bool validate_crc(std::span<const std::uint8_t> datagram) const = 0;
    virtual result_e validate_response(std::span<const std::uint8_t> reply, std::size_t expected_size,
                                       const trennic_command_info_t& command, std::size_t& payload_length) const = 0;
    virtual bool is_event(std::span<const std::uint8_t> datagram) const = 0;
};

// The base station's link (and that of a Trennic headset behind an RTX dongle).
class TrennicPelnarparserDatagramType : public ITrennicDatagramType {
public:
    // `timeout` is the wait of one attempt (tests shorten it).
    explicit TrennicPelnarparserDatagramType(std::uint8_t report_id,
                                             std::chrono::milliseconds timeout = trennic_response_timeout);

    std::uint32_t get_header_size() const override;
    std::uint32_t get_datagram_size(std::span<const std::uint8_t> datagram) const override;
    std::vector<std::uint8_t> build_header(std::uint8_t address, std::span<const std::uint8_t> payload,
                                           std::uint16_t payload_length) override;
    std::chrono::milliseconds get_response_timeout_ms(const trennic_command_info_t& command) const override;
    std::uint32_t get_send_attempts(const trennic_command_info_t& command) const override;
    std::uint8_t get_report_id() const override { return report_id; }
    bool has_length_byte() const override { return true; }
    trennic_command_info_t get_command_info(std::span<const std::uint8_t> bytes) const override;
    bool expects_response() const override { return true; }
    bool validate_crc(std::span<const std::uint8_t> datagram) const override;
    result_e validate_response(std::span<const std::uint8_t> reply, std::size_t expected_size,
                               const trennic_command_info_t& command, std::size_t& payload_length) const override;
    bool is_event(std::span<const std::uint8_t> datagram) const override;

private:
    const std::uint8_t report_id;
    const std::chrono::milliseconds timeout;
    std::atomic<std::uint8_t> sequence{0};
};

class TrennicPacketFilter {
public:
    // With a command: the filter of its reply; without: the filter of the link's events.
    TrennicPacketFilter(std::shared_ptr<ITrennicDatagramType> datagram_type,
                        std::optional<trennic_command_info_t> expected_command);

    std::variant<packet_t, multi_packet_filter_error_e> operator()(const std::vector<packet_t>& reports) const;

    // One buffer of report id, total length and stream bytes; nullopt when the reports do
    // not join.
    std::optional<packet_t> accumulate_packets(const std::vector<packet_t>& reports) const;
    // The datagram of a joined message, CRC-16 removed.
    std::variant<packet_t, multi_packet_filter_error_e> filter(const packet_t& joined) const;

private:
    std::shared_ptr<ITrennicDatagramType> datagram_type;
    std::optional<trennic_command_info_t> expected_command;
};

class TrennicDatagramIO {
public:
    explicit TrennicDatagramIO(std::shared_ptr<IDeviceIOBroker> broker);

    // Sends the payload in `request` to `address` and, where the link answers, puts the
    // reply payload (echoed command bytes first) into `response`, whose size on entry is the
    // expected payload length. Throws dci_exception DeviceRemoved when the device leaves.
    result_e send_command(const OutByteStream& request, InByteStream& response, std::uint16_t address,
                          const std::shared_ptr<ITrennicDatagramType>& datagram_type);
    // The reports of one datagram; empty when it cannot be framed.
    std::vector<packet_t> split_buffer(std::span<const std::uint8_t> datagram,
                                       const ITrennicDatagramType& datagram_type);
    // Every event datagram of the link, header included, CRC-16 removed.
    std::shared_ptr<broker_queue_t> subscribe_events(const std::shared_ptr<ITrennicDatagramType>& datagram_type);

    const std::shared_ptr<IDeviceIOBroker>& get_broker() const { return broker; }

private:
    std::shared_ptr<IDeviceIOBroker> broker;
};

}  // namespace ulvor::dci
