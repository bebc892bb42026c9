#pragma once
// The events a Trennic link delivers, decoded: each event datagram of the parser's
// subscription becomes one of twelve records, recognised by the first bytes of its
// payload. The reader runs on its caller's thread (the base's nested-enumeration thread,
// or the event task of a headset behind an RTX dongle) and blocks at most for the time
// asked; the transport's receive thread fills the queue.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "dci/io/device_io_broker.h"

namespace ulvor::dci {

namespace trennic_events {

struct Service_Events_SubDevicesChanged_t {
    std::uint16_t devices = 0;
};
struct Device_DevicePdlModeChangeIndication_t {
    std::uint8_t mode = 0;
};
struct Device_ConnectionEvents_ConfigurationChanged_t {
    // The third byte is the parameter id, the fourth its value.
    std::array<std::uint8_t, 4> bytes{};
    std::uint8_t parameter_id() const { return bytes[2]; }
    std::uint8_t value() const { return bytes[3]; }
};
struct Trennic_Device_Events_TransferRequest_t {};
struct Trennic_Device_Events_FwIncompatible_t {
    std::array<std::uint8_t, 2> bytes{};
};
struct Trennic_Battery_Events_ChargingChanged_t {
    std::uint16_t value = 0;
};
struct Trennic_Usb_Host_Events_UsbConnectionNotification_t {
    std::uint8_t status = 0;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
};
struct Trennic_Usb_Device_HID_Events_UsageChanged_t {
    std::uint32_t usage = 0;
};
struct Trennic_CallControl_Events_TrennicState_t {
    std::uint16_t state = 0;
};
struct Trennic_Monitor_Events_SysManCfgChanged_t {
    std::uint16_t value = 0;
};
struct Trennic_Monitor_Events_BatteryPercentageChanged_t {
    std::uint8_t percentage = 0;
};
struct Trennic_Proxy_TalkWhileMuted_t {
    std::uint8_t talking = 0;
};

}  // namespace trennic_events

using trennic_event_t =
    std::variant<trennic_events::Service_Events_SubDevicesChanged_t, trennic_events::Device_DevicePdlModeChangeIndication_t,
                 trennic_events::Device_ConnectionEvents_ConfigurationChanged_t,
                 trennic_events::Trennic_Device_Events_TransferRequest_t,
                 trennic_events::Trennic_Device_Events_FwIncompatible_t,
                 trennic_events::Trennic_Battery_Events_ChargingChanged_t,
                 trennic_events::Trennic_Usb_Host_Events_UsbConnectionNotification_t,
                 trennic_events::Trennic_Usb_Device_HID_Events_UsageChanged_t,
                 trennic_events::Trennic_CallControl_Events_TrennicState_t,
                 trennic_events::Trennic_Monitor_Events_SysManCfgChanged_t,
                 trennic_events::Trennic_Monitor_Events_BatteryPercentageChanged_t,
                 trennic_events::Trennic_Proxy_TalkWhileMuted_t>;

class TrennicEventReader {
public:
    explicit TrennicEventReader(std::shared_ptr<broker_queue_t> events);

    // The next event within the time; none for silence, an error item or an unknown event.
    // Throws dci_exception CommandInvalidPacket for a known event shorter than its fields.
    std::optional<trennic_event_t> read_event(std::chrono::milliseconds timeout);

    // The record of one event datagram (header included); none when no prefix matches.
    static std::optional<trennic_event_t> decode(const packet_t& datagram);

    const std::shared_ptr<broker_queue_t>& queue() const { return events; }

private:
    std::shared_ptr<broker_queue_t> events;
};

}  // namespace ulvor::dci
