#pragma once
// Receives the device events of the enumerator: devices coming and going, their details,
// components, state, status, settings and notifications, default audio endpoints and the
// start and end of tracking. Calls arrive on the enumeration thread or a device's own
// thread, one at a time per enumerator; an exception thrown by a listener is caught and
// logged by the sender. Devices arrive through their public Device interface.

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "dci/common/audio_notification.h"
#include "dci/common/component.h"
#include "dci/common/device.h"
#include "dci/common/device_enums.h"
#include "dci/common/enum_names.h"

namespace ulvor::dci {

struct device_details_t;
struct device_setting_t;

class DeviceListener {
public:
    enum class component_status_e : std::int32_t {
        Incomplete = 0,
        PendingNestedDevices = 1,
        Definitive = 2,
    };

    enum class device_notification_e : std::int32_t {
        CallTransfer = 0,
        TalkWhileMuted = 1,
        MicMuteStateChanged = 2,
        SmartButtonPressed = 3,
        DeviceRebootingForSettings = 4,
        DeviceRebootingForUpdate = 5,
        DeviceRebootedForSettings = 6,
        DeviceRebootedForUpdate = 7,
    };

    virtual ~DeviceListener() = default;
    virtual void device_added(std::shared_ptr<Device> device) = 0;
    virtual void device_removed(std::shared_ptr<Device> device) = 0;
    virtual void device_details_available(std::shared_ptr<Device> device, const device_details_t& details) = 0;
    virtual void device_components_available(std::shared_ptr<Device> device, const std::vector<component_t>& components,
                                             component_status_e status) = 0;
    virtual void device_state_changed(std::shared_ptr<Device> device, device_state_e state) = 0;
    virtual void device_status_changed(std::shared_ptr<Device> device, device_status_e status) = 0;
    virtual void device_settings_changed(std::shared_ptr<Device> device,
                                         const std::list<device_setting_t>& settings) = 0;
    virtual void device_connections_changed(std::shared_ptr<Device> device) = 0;
    virtual void device_notification(std::shared_ptr<Device> device, device_notification_e notification) = 0;
    virtual void os_notification(const os_notification_t& notification) = 0;
    virtual void tracking_started() = 0;
    virtual void tracking_stopped() = 0;
};

inline constexpr enum_name_entry<DeviceListener::component_status_e> listener_component_status_e_names[] = {
    {DeviceListener::component_status_e::Incomplete, "Incomplete"},
    {DeviceListener::component_status_e::PendingNestedDevices, "PendingNestedDevices"},
    {DeviceListener::component_status_e::Definitive, "Definitive"},
};

template <>
struct enum_names<DeviceListener::component_status_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::DeviceListener::component_status_e";
    static const enum_name_table<DeviceListener::component_status_e>& table();
};

inline constexpr enum_name_entry<DeviceListener::device_notification_e> listener_device_notification_e_names[] = {
    {DeviceListener::device_notification_e::CallTransfer, "CallTransfer"},
    {DeviceListener::device_notification_e::TalkWhileMuted, "TalkWhileMuted"},
    {DeviceListener::device_notification_e::MicMuteStateChanged, "MicMuteStateChanged"},
    {DeviceListener::device_notification_e::SmartButtonPressed, "SmartButtonPressed"},
    {DeviceListener::device_notification_e::DeviceRebootingForSettings, "DeviceRebootingForSettings"},
    {DeviceListener::device_notification_e::DeviceRebootingForUpdate, "DeviceRebootingForUpdate"},
    {DeviceListener::device_notification_e::DeviceRebootedForSettings, "DeviceRebootedForSettings"},
    {DeviceListener::device_notification_e::DeviceRebootedForUpdate, "DeviceRebootedForUpdate"},
};

template <>
struct enum_names<DeviceListener::device_notification_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::DeviceListener::device_notification_e";
    static const enum_name_table<DeviceListener::device_notification_e>& table();
};

}  // namespace ulvor::dci
