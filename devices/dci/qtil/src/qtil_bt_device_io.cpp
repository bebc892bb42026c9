#include "dci/qtil/qtil_bt_device_io.h"

#include <span>

#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/qtil/qtil_bt_framing.h"
#include "dci/qtil/qtil_packet.h"

namespace ulvor::dci {

namespace {

// Header bytes a frame carries: the kovrand header without the report id.
constexpr std::uint32_t kovrand_header_size = qtil_header_size - 1;

}  // namespace

QtilBTDeviceIO::QtilBTDeviceIO(std::unique_ptr<RawDeviceIO> socket) : socket_(std::move(socket)) {}

QtilBTDeviceIO::~QtilBTDeviceIO() = default;

result_e QtilBTDeviceIO::send_data(const std::uint8_t* data, std::uint32_t length, std::uint32_t& sent,
                                   io_timeout_t timeout) {
    if (length <= kovrand_header_size) {
        GlobalLogger::error(
            "QtilBTDeviceIO::send_data: Unexpected data size {}. Should be large enough to contain a kovrand header",
            length);
        return result_e::CommandInvalidPacket;
    }
    const std::uint32_t end =
        static_cast<std::uint32_t>(data[qtil_offset::payload_length] | (data[qtil_offset::payload_length + 1] << 8)) +
        static_cast<std::uint32_t>(qtil_header_size);
    if (length < end) {
        GlobalLogger::error("Size from kovrand header '{}', is larger than buffer size {}", end, length);
        return result_e::CommandInvalidPacket;
    }
    std::vector<std::uint8_t> frame;
    frame.reserve(2 * end + 2);
    qtil_bt_escape_frame(std::span<const std::uint8_t>(data + 1, end - 1), first_frame_.load(), frame);
    std::uint32_t written = 0;
    const result_e r = socket_->send_data(frame.data(), static_cast<std::uint32_t>(frame.size()), written, timeout);
    if (r != result_e::Success) {
        GlobalLogger::error("QtilBTDeviceIO::send_data: Could not send data. Error: {}", r);
        return r;
    }
    if (written != frame.size()) {
        GlobalLogger::error(
            "QtilBTDeviceIO::send_data: Transport sent an unexpected number of bytes. Expected {}, actual bytes sent {}.",
            frame.size(), written);
        return result_e::IoError;
    }
    first_frame_.exchange(false);
    sent = length;
    return result_e::Success;
}

result_e QtilBTDeviceIO::take_frames(const std::uint8_t* bytes, std::size_t count) {
    // An escaped frame of the largest datagram a read can carry needs at most twice its size.
    const std::size_t pending_limit = 2 * std::size_t{qtil_bt_report_length} + 2;
    result_e result = result_e::Success;
    for (std::size_t i = 0; i < count; ++i) {
        if (bytes[i] != qtil_bt_delimiter) {
            if (pending_.size() >= pending_limit) {
                GlobalLogger::error("QtilBTDeviceIO::recv_data: no delimiter within {} bytes, dropped them",
                                    pending_.size());
                pending_.clear();
            }
            pending_.push_back(bytes[i]);
            continue;
        }
        if (pending_.empty()) {
            continue;
        }
        std::vector<std::uint8_t> frame;
        frame.reserve(pending_.size());
        if (qtil_bt_unescape_frame(pending_, frame)) {
            frames_.push_back(std::move(frame));
        } else {
            GlobalLogger::error(
                "bt_unescape: Invalid BT packet received from device - invalid escape character at end of packet");
            result = result_e::CommandInvalidPacket;
        }
        pending_.clear();
    }
    return result;
}

result_e QtilBTDeviceIO::recv_data(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& received,
                                   io_timeout_t timeout) {
    while (frames_.empty()) {
        std::vector<std::uint8_t> bytes(qtil_bt_report_length, 0);
        std::uint32_t got = 0;
        const result_e r = socket_->recv_data(bytes.data(), static_cast<std::uint32_t>(bytes.size()), got, timeout);
        if (r != result_e::Success) {
            return r;
        }
        bytes.resize(std::min<std::size_t>(got, bytes.size()));
        if (const result_e framing = take_frames(bytes.data(), bytes.size()); framing != result_e::Success) {
            return framing;
        }
        if (bytes.empty()) {
            GlobalLogger::error("QtilBTDeviceIO::recv_data: Received invalid data from device: {}",
                                to_hex_string(bytes, " "));
            return result_e::IoUnexpectedSize;
        }
        // Delimiters alone, or a frame the stream cut: the rest comes with the next read.
    }
    std::vector<std::uint8_t> frame = std::move(frames_.front());
    frames_.pop_front();
    if (length < frame.size() + 1) {
        GlobalLogger::critical(
            "QtilBTDeviceIO::recv_data: Received packet too large for the output buffer (expected size: {}, received "
            "packet {})",
            length, to_hex_string(frame, " "));
        return result_e::IoUnexpectedSize;
    }
    buffer[0] = QTIL_REPORT_ID;
    std::copy(frame.begin(), frame.end(), buffer + 1);
    received = static_cast<std::uint32_t>(frame.size() + 1);
    return result_e::Success;
}

result_e QtilBTDeviceIO::cancel_io() { return socket_->cancel_io(); }

std::uint32_t QtilBTDeviceIO::get_output_report_length() { return qtil_bt_report_length; }

std::uint32_t QtilBTDeviceIO::get_input_report_length() { return qtil_bt_report_length; }

result_e QtilBTDeviceIO::set_feature(const std::uint8_t*, std::uint32_t) { return result_e::NotImplemented; }

result_e QtilBTDeviceIO::get_feature(std::uint8_t*, std::uint32_t) { return result_e::NotImplemented; }

result_e QtilBTDeviceIO::get_report_descriptor(std::vector<std::uint8_t>&) { return result_e::NotImplemented; }

result_e QtilBTDeviceIO::get_report_id_for_usage(hid_report_type_e, std::uint16_t, std::uint16_t, std::uint8_t&) {
    return result_e::NotImplemented;
}

result_e QtilBTDeviceIO::get_indexed_string(std::string&, std::uint32_t) { return result_e::NotImplemented; }

}  // namespace ulvor::dci
