#include "dci/rtx/rtx_event_handler.h"

#include "dci/common/logger.h"
#include "dci/io/hex_string.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_eap.h"
#include "dci/rtx/rtx_settings.h"
#include "dci/rtx/rtx_versions.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;

// The headset module version from which a base forwards battery notifications.
const FirmwareVersion battery_events_headset_version = FirmwareVersion::make_rtx(0x0157);

device_status_e to_device_status(std::uint32_t status) {
    switch (status) {
    case 0: return device_status_e::Idle;
    case 1:
    case 2: return device_status_e::InACall;
    case 3: return device_status_e::PlayingMusic;
    default: return device_status_e::Unknown;
    }
}

}  // namespace

battery_status_t::state_e rtx_charge_state(std::uint8_t status) {
    using S = battery_status_t::state_e;
    switch (status) {
    case 0: return S::Discharging;
    case 1:
    case 2:
    case 3:
    case 7: return S::Charging;
    case 4: return S::ErrorCharging;
    case 5: return S::FullyCharged;
    default: return S::Unknown;
    }
}

RtxEventHandler::RtxEventHandler(RtxDevice* device, bool dip_readable, bool desk_phone)
    : device_(device), dip_readable_(dip_readable), desk_phone_(desk_phone) {
    subscription_ = device_->get_io_broker()->subscribe(
        multi_packet_filter_t(RtxPacketFilter(RtxPacketFilter::kind_e::event, nullptr)));
    GlobalLogger::debug("RtxEventHandler ctor");
    if (dip_readable_) {
        std::vector<std::uint8_t> status;
        if (const result_e r = device_->get_rtx_protocol()->get_dip_switch_status(status); r != result_e::Success) {
            GlobalLogger::critical("RtxEventHandler was unable to read the initial dip switch status - result: {}", r);
        } else {
            dip_switches_.update(status[1]);
        }
    }
}

RtxEventHandler::~RtxEventHandler() { device_->get_io_broker()->unsubscribe(subscription_); }

void RtxEventHandler::poll_device_events() {
    auto item = subscription_->pop(std::chrono::milliseconds(0));
    if (!item) {
        return;
    }
    if (const auto* error = std::get_if<result_e>(&*item)) {
        GlobalLogger::error("RtxEventHandler::poll_device_events: Received error from notification queue: {}", *error);
        return;
    }
    const RtxCfm message(std::move(std::get<packet_t>(*item)));
    const std::uint16_t kind = message.getFunc();
    const std::uint16_t length = message.getLen();
    const BufferView data = message.payload();
    const auto hex = [&message] { return to_hex_string(message.bytes(), " "); };
    if (data.size() < length) {
        GlobalLogger::critical("RtxEventHandler::poll_device_events: RtxEventHandler received packet with unexpected "
                               "content length from device. func: {:#06x}, len: {}, bytes: {}",
                               kind, length, hex());
        return;
    }
    const auto unexpected = [&] {
        GlobalLogger::error("RtxEventHandler::poll_device_events: RtxEventHandler received packet with unexpected content "
                            "from device. func: {:#06x}, len: {}, bytes: {}",
                            kind, length, hex());
    };
    if (kind == rtx_event_dip_switch) {
        if (length > 1) {
            GlobalLogger::debug("RtxEventHandler::poll_device_events: Received event notification data from device: {}",
                                to_hex_string(std::span<const std::uint8_t>(data.data(), length), " "));
            process_dip_switches(data[1]);
        } else {
            unexpected();
        }
        return;
    }
    if (kind == rtx_event_software && length > 0) {
        switch (data[0]) {
        case rtx_software_event_battery:
            GlobalLogger::debug("RtxEventHandler received packet func: {:#06x}, len: {}, bytes: {}", kind, length, hex());
            if (length <= 3) {
                GlobalLogger::error("RtxEventHandler::poll_device_events: RtxEventHandler received packet with unexpected "
                                    "content length from device. func: {:#06x}, len: {}, bytes: {}",
                                    kind, length, hex());
            } else if (battery_events_supported()) {
                forward_battery_event(data[1], rtx_charge_state(data[3]));
            }
            return;
        case rtx_software_event_call_status:
            if (length > 1) {
                send_call_status_event(data[1], true);
            } else {
                unexpected();
            }
            return;
        default:
            GlobalLogger::warning("RtxEventHandler::poll_device_events: RtxEventHandler received packet with Unexpected SW "
                                  "event. func: {:#06x}, len: {}, bytes: {}",
                                  kind, length, hex());
            return;
        }
    }
    unexpected();
}

void RtxEventHandler::process_dip_switches(std::uint8_t dip) {
    const std::uint8_t changed = dip_switches_.update(dip);
    if (changed == 0) {
        return;
    }
    std::optional<F> feature;
    switch (changed) {
    case 0x01: feature = F::AudioTransmission; break;
    case 0x02:
    case 0x04:
    case 0x06: feature = desk_phone_ ? F::PSTN : F::Ringtone; break;
    case 0x08: feature = F::RadioRange; break;
    case 0x10: feature = F::AutoLink; break;
    case 0x20: feature = F::VolumeLimiter; break;
    case 0x80: feature = F::AlwaysOpenAudioLink; break;
    default: break;
    }
    if (!feature) {
        GlobalLogger::info("RtxEventHandler::process_dip_switches: RtxEventHandler skipping multiple flags changed in "
                           "conf_value: {:#x}",
                           changed);
        return;
    }
    device_setting_t setting;
    setting.feature = *feature;
    if (const result_e r = RtxSettings::parse_dip_settings(dip, setting); r != result_e::Success) {
        GlobalLogger::error("RtxEventHandler::process_dip_switches: RtxEventHandler failed to parse bit setings, error: {}",
                            r);
        return;
    }
    device_->send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{setting}));
    GlobalLogger::debug("RtxEventHandler::process_dip_switches: RtxEventHandler sent event based on dip settings");
}

void RtxEventHandler::poll_active_call_status() {
    if (!poll_call_status_) {
        return;
    }
    std::uint32_t status = 0;
    const result_e r = device_->get_call_status(status);
    if (r != result_e::Success && r != result_e::FeatureUnsupported) {
        GlobalLogger::error("RtxEventHandler::poll_active_call_status: Failed in get_call_status. Error: {}", r);
        poll_call_status_ = false;
        return;
    }
    send_call_status_event(status, false);
}

void RtxEventHandler::send_call_status_event(std::uint32_t status, bool from_event) {
    if (!call_status_.update(status)) {
        return;
    }
    const device_status_e mapped = to_device_status(status);
    const enumerator_event_t event(enumerator_event_t::event_e::DeviceStatusChanged, mapped);
    GlobalLogger::info("RtxEventHandler::send_call_status_event: new device status: {}, {}", mapped,
                       from_event ? "got from event" : "got from polling");
    device_->send_event_to_enumerator(event);
    if (const auto headset = device_->get_headset_device()) {
        headset->send_event_to_enumerator(event);
    }
}

void RtxEventHandler::reset_cycle() {
    battery_known_ = false;
    poll_call_status_ = true;
}

bool RtxEventHandler::battery_events_supported() {
    if (battery_support_) {
        return *battery_support_;
    }
    const auto headset = device_->get_headset_device();
    if (!headset) {
        // Not kept: a notification before the headset is attached must not silence the
        // headset's reports for the rest of the loop.
        return false;
    }
    const FirmwareVersion version = headset->details().firmware_version();
    if (device_->is_dongle()) {
        return device_->is_fw_version_above_or_equal(rtx_identity_base_version) && version.is_valid() &&
               version.family() == rtx_identity_headset_fw.family() && rtx_identity_headset_fw <= version;
    }
    battery_support_ = version.is_valid() && version.family() == battery_events_headset_version.family() &&
                       battery_events_headset_version <= version;
    return *battery_support_;
}

void RtxEventHandler::forward_battery_event(std::uint8_t level, battery_status_t::state_e state) {
    const auto headset = device_->get_headset_device();
    if (!headset) {
        return;
    }
    if (battery_known_ && level == battery_level_ && state == battery_state_) {
        return;
    }
    battery_level_ = level;
    battery_state_ = state;
    battery_known_ = true;
    battery_status_t battery;
    battery.state = state;
    battery.percent = level;
    device_setting_t setting;
    setting.feature = F::BatteryStatus;
    setting.value = std::vector<battery_status_t>{battery};
    headset->send_event_to_enumerator(enumerator_event_t(std::list<device_setting_t>{setting}));
}

}  // namespace ulvor::dci
