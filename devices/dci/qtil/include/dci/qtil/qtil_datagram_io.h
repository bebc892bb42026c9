#pragma once
// The request/answer engine of one Pelnar endpoint of a Qtil device (the device on the
// transport, or a device nested behind it): wraps a command payload in a datagram for the
// endpoint, sends it through the device's I/O broker, waits for the answer echoing the
// command, retries a pipe stall or the device's retry status, checks the answer's status
// and hands back its payload. One engine per endpoint, all sharing the device's broker;
// the engine holds no lock and no mutable state, so any thread may call it (the broker
// lets one exchange run at a time).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "dci/common/byte_stream.h"
#include "dci/common/command_info.h"
#include "dci/common/result.h"
#include "dci/io/device_io_broker.h"
#include "dci/qtil/qtil_command_table.h"

namespace ulvor::dci {

class IQtilDatagramIO {
public:
    // Where a datagram goes: a chain of 2-bit path slots below the device on the transport.
    struct pelnarparser_address_t {
        std::uint8_t parent_path = 0x00;
        std::uint8_t path = 0x01;
        std::uint8_t subaddress = 0x00;
        // Not sent; every level adds to the answer timeout.
        std::int32_t depth = 0;
        friend bool operator==(const pelnarparser_address_t&, const pelnarparser_address_t&) = default;
    };

    virtual ~IQtilDatagramIO() = default;
    // Sends the payload in `request`; on Success `answer` holds the answer payload (the
    // echoed command words first), rewound. `answer` must be built with the expected
    // answer size. Throws dci_exception DeviceRemoved when the device leaves during the
    // exchange, unless `removal_expected`, which makes it the result instead.
    virtual result_e send_command(const OutByteStream& request, InByteStream& answer, bool removal_expected) = 0;
    // Every datagram the endpoint sends on its own, whole, and the errors that end the
    // stream; the caller ends the subscription through the broker.
    virtual std::shared_ptr<broker_queue_t> subscribe_events() = 0;
};

// The address of the nested endpoint with `index` (from 0) below `parent`; empty, after a
// log line, for an index the two-bit slot cannot hold (above 2) or a parent whose path
// byte is full (depth 3 or more).
std::optional<IQtilDatagramIO::pelnarparser_address_t> qtil_nested_address(
    const IQtilDatagramIO::pelnarparser_address_t& parent, int index);

// The broker's budget for one command to an endpoint at `depth`: the command's own timing
// and 2000 ms more for each level from the transport down.
send_options_t qtil_send_options(const command_info_t<std::uint16_t>& row, std::int32_t depth);

// The answer rule: a valid datagram, not an event, echoing the command's words.
packet_filter_t get_qtil_response_filter(command_info_t<std::uint16_t> command);
// The event rule: a valid event datagram from the endpoint.
packet_filter_t get_qtil_events_filter(IQtilDatagramIO::pelnarparser_address_t address);

class QtilDatagramIO : public IQtilDatagramIO {
public:
    using sleep_t = std::function<void(std::chrono::milliseconds)>;

    // `sleep` is the pause between retries (tests replace it); empty sleeps for real.
    QtilDatagramIO(std::shared_ptr<IDeviceIOBroker> broker, const pelnarparser_address_t& address,
                   sleep_t sleep = {});

    result_e send_command(const OutByteStream& request, InByteStream& answer, bool removal_expected) override;
    std::shared_ptr<broker_queue_t> subscribe_events() override;

    // One exchange and the status check of its answer.
    result_e send_buffer_receive_packet(const packet_t& request, const packet_filter_t& filter,
                                        const send_options_t& timing, packet_t& answer,
                                        const command_info_t<std::uint16_t>& command);
    // InvalidParameter when the expected answer cannot fit one input report.
    result_e validate_message_buffer_sizes(const InByteStream& answer);

    const pelnarparser_address_t& address() const { return address_; }

private:
    std::shared_ptr<IDeviceIOBroker> broker_;
    const pelnarparser_address_t address_;
    sleep_t sleep_;
};

// What each level of nesting an answer crosses adds to the time it is awaited (the device
// itself is level 0): no answer is awaited less.
inline constexpr std::chrono::milliseconds qtil_depth_allowance{2000};

// The retry loops' figures, named for the log lines.
inline constexpr int qtil_pipe_stall_retries = 3;
inline constexpr std::chrono::milliseconds qtil_pipe_stall_delay{500};
inline constexpr int qtil_device_retry_retries = 10;
inline constexpr std::chrono::milliseconds qtil_device_retry_delay{100};
// Given for a command the device kept asking to repeat; it has no name of its own.
inline constexpr result_e qtil_retries_exhausted = static_cast<result_e>(3014);

}  // namespace ulvor::dci
