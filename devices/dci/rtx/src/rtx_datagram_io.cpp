#include "dci/rtx/rtx_datagram_io.h"

#include <algorithm>

#include "dci/common/buffer_view.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/rtx/rtx_byte_buffer.h"

namespace ulvor::dci {

RtxDatagramIo::RtxDatagramIo(std::shared_ptr<IDeviceIOBroker> broker, std::chrono::milliseconds confirm_timeout)
    : broker(std::move(broker)), confirm_timeout(confirm_timeout) {}

std::vector<packet_t> RtxDatagramIo::split_request_into_packets(const std::shared_ptr<IRtxRequest>& request) {
    // Stamped before it is serialised, so every frame carries the nibble of its own send.
    request->set_sequence_nibble(sequence_counter.fetch_add(1));
    const std::vector<std::uint8_t> frame = request->to_bytes();
    if (frame.empty()) {
        GlobalLogger::critical("RtxDatagramIo::split_request_into_packets: Request was empty");
        return {};
    }
    std::vector<packet_t> reports;
    reports.reserve((frame.size() + rtx_report_frame_bytes - 1) / rtx_report_frame_bytes);
    for (std::size_t at = 0; at < frame.size(); at += rtx_report_frame_bytes) {
        const std::size_t n = std::min(rtx_report_frame_bytes, frame.size() - at);
        packet_t report;
        report.reserve(rtx_report_size);
        report.push_back(rtx_report_id);
        report.insert(report.end(), frame.begin() + static_cast<std::ptrdiff_t>(at),
                      frame.begin() + static_cast<std::ptrdiff_t>(at + n));
        report.resize(rtx_report_size, rtx_report_fill);
        reports.push_back(std::move(report));
    }
    return reports;
}

result_e RtxDatagramIo::send_request_receive_raw_response(const std::shared_ptr<IRtxRequest>& request,
                                                          std::shared_ptr<RtxCfm>& confirm, int retries) {
    const std::vector<packet_t> reports = split_request_into_packets(request);
    if (reports.empty()) {
        return result_e::InvalidParameter;
    }
    const RtxPacketFilter filter(RtxPacketFilter::kind_e::response, request);
    send_options_t options;
    options.timeout = confirm_timeout;
    options.attempts = static_cast<std::uint32_t>(std::max(retries, 0) + 1);
    packet_t bytes;
    const result_e r = broker->send_and_wait_for_response(reports, multi_packet_filter_t(filter), options, bytes);
    if (r == result_e::DeviceRemoved) {
        throw dci_exception(result_e::DeviceRemoved, "Device was removed during communication");
    }
    if (r != result_e::Success) {
        GlobalLogger::error("RtxDatagramIo::send_request_receive_raw_response: Attempt to send EAP message failed, "
                            "result: {}",
                            r);
        return r == result_e::IoTimedOut ? result_e::CommandTimedOut : r;
    }
    confirm = std::make_shared<RtxCfm>(std::move(bytes));
    return result_e::Success;
}

result_e RtxDatagramIo::send_request_receive_response(const std::shared_ptr<IRtxRequest>& request,
                                                      std::vector<std::uint8_t>& response, int retries) {
    std::shared_ptr<RtxCfm> confirm;
    const result_e r = send_request_receive_raw_response(request, confirm, retries);
    if (r != result_e::Success) {
        GlobalLogger::error("RtxDatagramIo::send_request_receive_response: Did not get a response (error {})", r);
        return r;
    }
    BufferView body = confirm->body();
    if (body.size() <= 1) {
        GlobalLogger::error("RtxDatagramIo::send_request_receive_response: Got too short response buffer ({} bytes): {}",
                            body.size(), to_hex_string(body.span(), " "));
        return result_e::CommandUnexpectedPacket;
    }
    consume_bytes(body, 2);
    std::size_t wanted = static_cast<std::size_t>(confirm->getLen()) + 4;
    if (body.size() < wanted) {
        GlobalLogger::critical(
            "RtxDatagramIo::send_request_receive_response: Got too short payload buffer ({} bytes): {}", body.size(),
            to_hex_string(body.span(), " "));
        wanted = body.size();
    }
    response.assign(body.data(), body.data() + wanted);
    return result_e::Success;
}

result_e RtxDatagramIo::send_request_without_response(const std::shared_ptr<IRtxRequest>& request) {
    const std::vector<packet_t> reports = split_request_into_packets(request);
    if (reports.empty()) {
        return result_e::InvalidParameter;
    }
    send_options_t options;
    options.timeout = rtx_send_timeout;
    options.attempts = 1;
    const result_e r = broker->send(reports, options);
    if (r != result_e::Success) {
        GlobalLogger::error("RtxDatagramIo::send_request_without_response: Attempt to send EAP message failed, "
                            "result: {}",
                            r);
        return r;
    }
    return result_e::Success;
}

std::shared_ptr<broker_queue_t> RtxDatagramIo::subscribe(RtxPacketFilter filter) {
    return broker->subscribe(multi_packet_filter_t(std::move(filter)));
}

}  // namespace ulvor::dci
