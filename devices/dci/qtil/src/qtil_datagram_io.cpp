#include "dci/qtil/qtil_datagram_io.h"

#include <thread>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "dci/common/datagram_status.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/retry.h"
#include "dci/io/hex_string.h"
#include "dci/qtil/qtil_packet.h"
#include "dci/qtil/qtil_value_lists.h"

namespace ulvor::dci {

namespace {

// A path byte holds this many 2-bit slots below the device, and a slot index + 1.
constexpr std::int32_t max_depth = 3;
constexpr int max_nested_index = 2;

}  // namespace

std::optional<IQtilDatagramIO::pelnarparser_address_t> qtil_nested_address(
    const IQtilDatagramIO::pelnarparser_address_t& parent, int index) {
    if (index < 0 || index > max_nested_index) {
        GlobalLogger::error("qtil_nested_address: nested index {} does not fit a path slot, skipped", index);
        return std::nullopt;
    }
    if (parent.depth < 0 || parent.depth >= max_depth) {
        GlobalLogger::error("qtil_nested_address: no path slot left below depth {}, nested index {} skipped",
                            parent.depth, index);
        return std::nullopt;
    }
    IQtilDatagramIO::pelnarparser_address_t nested;
    nested.parent_path = parent.path;
    nested.path = static_cast<std::uint8_t>(parent.path | ((index + 1) << (2 * parent.depth + 2)));
    nested.subaddress = parent.subaddress;
    nested.depth = parent.depth + 1;
    return nested;
}

send_options_t qtil_send_options(const command_info_t<std::uint16_t>& row, std::int32_t depth) {
    const auto timing = qtil_command_timing(row);
    send_options_t options;
    options.timeout = std::chrono::milliseconds(timing.timeout_ms) + qtil_depth_allowance * (depth + 1);
    options.attempts = static_cast<std::uint32_t>(timing.attempts);
    return options;
}

packet_filter_t get_qtil_response_filter(command_info_t<std::uint16_t> command) {
    return [command = std::move(command)](const packet_t& bytes) {
        const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
        if (!packet.validate() || packet.is_event()) {
            return false;
        }
        const BufferView payload = packet.get_payload();
        const std::uint8_t* p = payload.data();
        for (std::size_t i = 0; i < command.words.size(); ++i) {
            if (2 * i + 1 >= payload.size()) {
                break;  // positions past the payload count as equal
            }
            const auto word = static_cast<std::uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
            if (word != 0xFFFF && word != command.words[i]) {
                GlobalLogger::error("get_qtil_response_filter: Received unexpected command ({}). Expected: ({})",
                                    to_hex_string(bytes, " "), format_command_info(command));
                return false;
            }
        }
        return true;
    };
}

packet_filter_t get_qtil_events_filter(IQtilDatagramIO::pelnarparser_address_t address) {
    return [address](const packet_t& bytes) {
        const QtilReceivedPacket packet(BufferView(bytes.data(), bytes.size()));
        return packet.validate() && packet.is_event() && (packet.address_byte1() | 0x01) == address.path &&
               packet.address_byte2() == address.subaddress;
    };
}

QtilDatagramIO::QtilDatagramIO(std::shared_ptr<IDeviceIOBroker> broker, const pelnarparser_address_t& address,
                               sleep_t sleep)
    : broker_(std::move(broker)), address_(address), sleep_(std::move(sleep)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    }
}

std::shared_ptr<broker_queue_t> QtilDatagramIO::subscribe_events() {
    return broker_->subscribe(get_qtil_events_filter(address_));
}

result_e QtilDatagramIO::validate_message_buffer_sizes(const InByteStream& answer) {
    const std::int64_t room = static_cast<std::int64_t>(broker_->get_input_report_length()) -
                              static_cast<std::int64_t>(qtil_header_size);
    if (static_cast<std::int64_t>(answer.size()) > room) {
        GlobalLogger::critical("QtilDatagramIO::validate_message_buffer_sizes: response buffer [{}] longer than payload [{}]",
                               answer.size(), room);
        return result_e::InvalidParameter;
    }
    return result_e::Success;
}

result_e QtilDatagramIO::send_command(const OutByteStream& request, InByteStream& answer, bool removal_expected) {
    if (const auto r = validate_message_buffer_sizes(answer); r != result_e::Success) {
        return r;
    }
    const auto& payload_bytes = request.data();
    const std::span<const std::uint8_t> payload(payload_bytes.data(), request.size());
    packet_t datagram = QtilRequest(BufferView(payload.data(), payload.size()), address_).serialize();
    const std::size_t output_length = broker_->get_output_report_length();
    if (datagram.size() > output_length) {
        // Cutting it would send a length and a CRC naming bytes that never leave.
        GlobalLogger::critical("QtilDatagramIO::send_command: request [{}] longer than output report [{}], not sent",
                               datagram.size(), output_length);
        return result_e::InvalidParameter;
    }
    datagram.resize(output_length, 0);

    const auto* row = find_qtil_command(payload);
    if (row == nullptr) {
        const auto words = qtil_command_words(payload);
        GlobalLogger::critical("get_command_info: command not found! {}",
                               detail::command_head_text(std::span<const std::uint16_t>(words)));
        GlobalLogger::critical("QtilDatagramIO::send_command: Attempted to send an unknown command [{}]",
                               to_hex_string(payload, " "));
        return result_e::InvalidParameter;
    }
    const command_info_t<std::uint16_t> command = *row;
    const send_options_t timing = qtil_send_options(command, address_.depth);
    const packet_filter_t filter = get_qtil_response_filter(command);

    packet_t received;
    auto outer_body = [&] {
        auto inner_body = [&] { return send_buffer_receive_packet(datagram, filter, timing, received, command); };
        Retry<decltype(inner_body)> inner(inner_body);
        inner.retries = qtil_device_retry_retries;
        inner.message = "Retrying KOVR_S_RETRY";
        inner.delay = qtil_device_retry_delay;
        inner.sleep = sleep_;
        inner.retry_if(result_e::CommandRetry);
        return inner.run();
    };
    Retry<decltype(outer_body)> outer(outer_body);
    outer.retries = qtil_pipe_stall_retries;
    outer.message = "Retrying IoPipeStalled";
    outer.delay = qtil_pipe_stall_delay;
    outer.sleep = sleep_;
    outer.retry_if(result_e::IoPipeStalled);
    const result_e result = outer.run();

    switch (result) {
    case result_e::DeviceRemoved:
        if (!removal_expected) {
            throw dci_exception(result_e::DeviceRemoved, "Device was removed while sending PelnarParser command");
        }
        return result_e::DeviceRemoved;
    case result_e::CommandRetry:
        GlobalLogger::error("QtilDatagramIO::send_command: command failed after maximum retries [{}]",
                            format_command_info(command));
        return qtil_retries_exhausted;
    case result_e::Success: {
        const QtilReceivedPacket packet(BufferView(received.data(), received.size()));
        const BufferView answer_payload = packet.get_payload();
        if (answer_payload.empty()) {
            GlobalLogger::error(
                "QtilDatagramIO::send_command: payload size is 0 when receiving response for command {}, probably "
                "command is not supported",
                format_command_info(command));
            return result_e::CommandNotSupported;
        }
        answer.assign(answer_payload.data(), answer_payload.size());
        return result_e::Success;
    }
    default:
        return result;
    }
}

result_e QtilDatagramIO::send_buffer_receive_packet(const packet_t& request, const packet_filter_t& filter,
                                                    const send_options_t& timing, packet_t& answer,
                                                    const command_info_t<std::uint16_t>& command) {
    const result_e r = broker_->send_and_wait_for_response(request, filter, timing, answer);
    if (r == result_e::DeviceRemoved) {
        GlobalLogger::info("QtilDatagramIO::send_buffer_receive_packet: Device removed while sending command");
        return r;
    }
    if (r != result_e::Success) {
        return r;
    }
    const QtilReceivedPacket packet(BufferView(answer.data(), answer.size()));
    if (!packet.validate()) {
        GlobalLogger::error("QtilDatagramIO::send_buffer_receive_packet: Received invalid packet from device");
        return result_e::CommandInvalidPacket;
    }
    const std::uint8_t type_status = packet.type_status();
    const std::uint8_t status = packet.status();
    const result_e status_result = datagram_status_to_result(status);
    switch (status) {
    case 0:
        return result_e::Success;
    case 1:
    case 2:
        if (is_qtil_optional_command(command.words)) {
            GlobalLogger::warning("QtilDatagramIO::send_buffer_receive_packet: device does not support an optional command {}",
                                  format_command_info(command));
            return status_result;
        }
        break;
    case 7:
        GlobalLogger::trace(
            "QtilDatagramIO::send_buffer_receive_packet: device is in limited functionality [{:#04x}/{:#04x}], command {}",
            type_status, status, format_command_info(command));
        return result_e::CommandLimitedFunctionality;
    case 8:
        GlobalLogger::debug("QtilDatagramIO::send_buffer_receive_packet: Received KOVR_S_RETRY from device, retrying...");
        return result_e::CommandRetry;
    default:
        break;
    }
    GlobalLogger::error(
        "QtilDatagramIO::send_buffer_receive_packet: packet status is not OK [{:#04x}/{:#04x}], command {} failed, "
        "size={}",
        type_status, status, format_command_info(command), packet.payload_length());
    return status_result;
}

}  // namespace ulvor::dci
