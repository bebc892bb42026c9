#pragma once
// The event side of an RTX base's enumeration loop: takes the module's unsolicited
// messages from its own subscription without waiting, and polls the call status, turning
// DIP-switch changes into settings events of the base, call-state changes into status
// events of the base and its headset, and battery notifications into settings events of
// the headset. Lives on the loop's stack and runs on its thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "dci/common/battery_status.h"
#include "dci/io/device_io_broker.h"
#include "dci/rtx/rtx_tracked_values.h"

namespace ulvor::dci {

class RtxDevice;

// The event kinds of the module's event message and the software event's sub-kinds.
inline constexpr std::uint16_t rtx_event_dip_switch = 0x005D;
inline constexpr std::uint16_t rtx_event_software = 0xF84F;
inline constexpr std::uint8_t rtx_software_event_call_status = 0;
inline constexpr std::uint8_t rtx_software_event_battery = 1;

battery_status_t::state_e rtx_charge_state(std::uint8_t status);

class RtxEventHandler {
public:
    RtxEventHandler(RtxDevice* device, bool dip_readable, bool desk_phone);
    ~RtxEventHandler();
    RtxEventHandler(const RtxEventHandler&) = delete;
    RtxEventHandler& operator=(const RtxEventHandler&) = delete;

    void poll_device_events();
    void poll_active_call_status();
    void process_dip_switches(std::uint8_t dip);
    void send_call_status_event(std::uint32_t status, bool from_event);
    void reset_cycle();
    bool battery_events_supported();
    void forward_battery_event(std::uint8_t level, battery_status_t::state_e state);

private:
    RtxDevice* device_;
    std::shared_ptr<broker_queue_t> subscription_;
    tracked_value_t call_status_;
    tracked_flag_t dip_switches_;
    std::uint8_t battery_level_ = 0;
    bool battery_known_ = false;
    battery_status_t::state_e battery_state_ = battery_status_t::state_e::Unknown;
    bool dip_readable_;
    bool desk_phone_;
    bool poll_call_status_ = true;
    std::optional<bool> battery_support_;
};

}  // namespace ulvor::dci
