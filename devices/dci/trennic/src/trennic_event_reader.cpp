#include "dci/trennic/trennic_event_reader.h"

#include <algorithm>
#include <functional>
#include <span>
#include <vector>

#include "dci/common/byte_stream.h"
#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/trennic/trennic_command_table.h"

namespace ulvor::dci {

namespace {

using namespace trennic_events;

struct event_row_t {
    std::vector<std::uint8_t> prefix;
    const char* line;
    std::function<trennic_event_t(InByteStream&)> read;
};

const std::vector<event_row_t>& event_rows() {
    static const std::vector<event_row_t> rows{
        {{0x01, 0xF0, 0x01}, "Received Service_Events_SubDevicesChanged from device.",
         [](InByteStream& in) { return trennic_event_t(Service_Events_SubDevicesChanged_t{in.read_u16()}); }},
        {{0x06, 0x29}, "Received Device_DevicePdlModeChangeIndication from device.",
         [](InByteStream& in) { return trennic_event_t(Device_DevicePdlModeChangeIndication_t{in.read_u8()}); }},
        {{0x06, 0xF0, 0x03}, "Received Device_ConnectionEvents_ConfigurationChanged from device.",
         [](InByteStream& in) {
             Device_ConnectionEvents_ConfigurationChanged_t e;
             for (auto& b : e.bytes) {
                 b = in.read_u8();
             }
             return trennic_event_t(e);
         }},
        {{0xEF, 0xEA, 0xF0, 0x0C}, "Received Trennic_Device_Events_TransferRequest from device.",
         [](InByteStream&) { return trennic_event_t(Trennic_Device_Events_TransferRequest_t{}); }},
        {{0xEF, 0xEA, 0xF0, 0x0D}, "Received Trennic_Device_Events_FwIncompatible from device.",
         [](InByteStream& in) {
             Trennic_Device_Events_FwIncompatible_t e;
             for (auto& b : e.bytes) {
                 b = in.read_u8();
             }
             return trennic_event_t(e);
         }},
        {{0xEF, 0xE9, 0x0F, 0x03}, "Received Trennic_Battery_Events_ChargingChanged from device.",
         [](InByteStream& in) { return trennic_event_t(Trennic_Battery_Events_ChargingChanged_t{in.read_u16()}); }},
        {{0xEF, 0xE6, 0xEF, 0xF0, 0x01}, "Received Trennic_Usb_Host_Events_UsbConnectionNotification from device.",
         [](InByteStream& in) {
             Trennic_Usb_Host_Events_UsbConnectionNotification_t e;
             e.status = in.read_u8();
             e.vendor_id = in.read_u16();
             e.product_id = in.read_u16();
             return trennic_event_t(e);
         }},
        {{0xEF, 0xE6, 0xEE, 0xEF, 0xF0, 0x01}, "Received Trennic_Usb_Device_HID_Events_UsageChanged from device.",
         [](InByteStream& in) { return trennic_event_t(Trennic_Usb_Device_HID_Events_UsageChanged_t{in.read_u32()}); }},
        {{0xEF, 0xE2, 0xF0, 0xF4}, "Received Trennic_CallControl_Events_TrennicState from device.",
         [](InByteStream& in) { return trennic_event_t(Trennic_CallControl_Events_TrennicState_t{in.read_u16()}); }},
        {{0xEF, 0xDF, 0xF0, 0x02}, "Received Trennic_Monitor_Events_SysManCfgChanged from device.",
         [](InByteStream& in) { return trennic_event_t(Trennic_Monitor_Events_SysManCfgChanged_t{in.read_u16()}); }},
        {{0xEF, 0xDF, 0xF0, 0x03}, "Received Trennic_Monitor_Events_BatteryPercentageChanged from device.",
         [](InByteStream& in) {
             return trennic_event_t(Trennic_Monitor_Events_BatteryPercentageChanged_t{in.read_u8()});
         }},
        {{0xEF, 0xDA, 0xFD}, "Received Trennic_Proxy_TalkWhileMuted from device.",
         [](InByteStream& in) { return trennic_event_t(Trennic_Proxy_TalkWhileMuted_t{in.read_u8()}); }},
    };
    return rows;
}

}  // namespace

TrennicEventReader::TrennicEventReader(std::shared_ptr<broker_queue_t> events) : events(std::move(events)) {}

std::optional<trennic_event_t> TrennicEventReader::decode(const packet_t& datagram) {
    std::span<const std::uint8_t> payload;
    if (datagram.size() >= trennic_datagram_header_size) {
        const std::size_t declared = static_cast<std::size_t>(datagram[8] | (datagram[9] << 8));
        payload = std::span<const std::uint8_t>(datagram).subspan(
            trennic_datagram_header_size, std::min(declared, datagram.size() - trennic_datagram_header_size));
    }
    for (const auto& row : event_rows()) {
        if (payload.size() >= row.prefix.size() && std::equal(row.prefix.begin(), row.prefix.end(), payload.begin())) {
            InByteStream in(payload.data() + row.prefix.size(), payload.size() - row.prefix.size());
            trennic_event_t event = row.read(in);
            GlobalLogger::info("{}", row.line);
            return event;
        }
    }
    GlobalLogger::debug("Received unknown event from device: {}", to_hex_string(payload, " "));
    return std::nullopt;
}

std::optional<trennic_event_t> TrennicEventReader::read_event(std::chrono::milliseconds timeout) {
    const std::optional<broker_item_t> item = events->pop(timeout);
    if (!item) {
        return std::nullopt;
    }
    if (const auto* error = std::get_if<result_e>(&*item)) {
        if (*error != result_e::Success) {
            GlobalLogger::error("TrennicEventReader::read_event: Received unexpected error from event queue: {}", *error);
        }
        return std::nullopt;
    }
    return decode(std::get<packet_t>(*item));
}

}  // namespace ulvor::dci
