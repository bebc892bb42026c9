#include <chrono>

#include "dci/common/deferred_call.h"
#include "dci/common/logger.h"
#include "dci/rtx/rtx_device.h"
#include "dci/rtx/rtx_event_handler.h"

namespace ulvor::dci {

namespace {

// Components count as definitive after this long at the latest.
constexpr std::chrono::milliseconds definite_components_timeout{80000};

}  // namespace

void RtxDevice::enumerate_nested_devices() {
    GlobalLogger::debug("RtxDevice:enumerate_nested_devices");
    result_e reason = result_e::Success;
    if (!is_feature_supported(rtx_device_feature_e::HeadsetEnumeration, reason)) {
        GlobalLogger::info("RtxDevice::enumerate_nested_devices: Base firmware version too old for dynamic enumeration "
                           "- please upgrade firmware");
        set_components_definitive();
        return;
    }
    const bool dip_readable = is_feature_supported(rtx_device_feature_e::DipSwitchValue, reason) || is_dongle();
    bool desk_phone = false;
    if (auto settings = create_settings_interface()) {
        desk_phone = settings->is_feature_supported(device_feature_e::PSTN) == result_e::Success;
    }
    RtxEventHandler handler(this, dip_readable, desk_phone);
    set_definite_component_timeout(definite_components_timeout);
    deferred_call remove_at_end([this] {
        GlobalLogger::debug("Leaving RtxDevice:enumerate_nested_devices: removing the headset pointer");
        remove_headset();
    });

    using clock = std::chrono::steady_clock;
    bool first = true;
    for (;;) {
        const auto start = clock::now();
        const auto deadline = first ? start : start + enumeration_cycle;
        first = false;
        for (;;) {
            const int action = get_nested_enumerator()->get_next_action(enumeration_action_wait);
            if (action == NestedEnumeratorInterface::terminate_action) {
                GlobalLogger::info("RtxDevice::enumerate_nested_devices: [{}] received signal to stop", get_product_name());
                return;
            }
            if (action == NestedEnumeratorInterface::stay_paused_action ||
                action == NestedEnumeratorInterface::pause_action) {
                continue;
            }
            handler.poll_device_events();
            if (clock::now() >= deadline) {
                break;
            }
        }
        handler.poll_active_call_status();
        bool connected = false;
        if (const result_e r = get_rtx_protocol()->get_master_headset_connect_status(connected); r != result_e::Success) {
            GlobalLogger::warning("RtxDevice:enumerate_nested_devices: failed to get master HS, error {}, retry later", r);
            if (r == result_e::DeviceRemoved) {
                return;
            }
            continue;
        }
        const bool held = get_headset_device() != nullptr;
        if (connected == held) {
            continue;
        }
        if (connected) {
            attach_headset();
        } else {
            GlobalLogger::info("RtxDevice:enumerate_nested_devices: [{}] subdevice no longer connected, signal removal",
                               get_product_name());
            remove_headset();
        }
        handler.reset_cycle();
        set_components_definitive();
    }
}

}  // namespace ulvor::dci
