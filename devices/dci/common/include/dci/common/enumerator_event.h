#pragma once
// An event a device or the enumerator sends to the device listeners: its kind and at most
// one payload. Reading a payload the event does not hold throws std::bad_variant_access.

#include <cstdint>
#include <list>
#include <variant>
#include <vector>

#include "dci/common/component.h"
#include "dci/common/device_enums.h"
#include "dci/common/device_details.h"
#include "dci/common/device_listener.h"
#include "dci/common/device_setting.h"
#include "dci/common/enum_names.h"

namespace ulvor::dci {

struct enumerator_event_t {
    enum class event_e : std::int32_t {
        DeviceAdded = 0,
        DeviceRemoved = 1,
        DeviceStateChanged = 2,
        DeviceStatusChanged = 3,
        DeviceConnectionsChanged = 4,
        DeviceDetailsAvailable = 5,
        DeviceComponentsAvailable = 6,
        DeviceNotification = 7,
        StartTracking = 8,
        StopTracking = 9,
        SettingsChanged = 10,
    };

    struct components_t {
        std::vector<component_t> components;
        DeviceListener::component_status_e status = DeviceListener::component_status_e::Incomplete;
    };
    using payload_t = std::variant<std::monostate, device_details_t, components_t, device_state_e, device_status_e,
                                   std::list<device_setting_t>, DeviceListener::device_notification_e>;

    enumerator_event_t() = default;
    explicit enumerator_event_t(event_e k) : kind(k) {}
    enumerator_event_t(event_e k, device_state_e state) : kind(k), payload(state) {}
    enumerator_event_t(event_e k, device_status_e status) : kind(k), payload(status) {}
    explicit enumerator_event_t(device_details_t details)
        : kind(event_e::DeviceDetailsAvailable), payload(std::move(details)) {}
    enumerator_event_t(std::vector<component_t> components, DeviceListener::component_status_e status)
        : kind(event_e::DeviceComponentsAvailable), payload(components_t{std::move(components), status}) {}
    explicit enumerator_event_t(std::list<device_setting_t> settings)
        : kind(event_e::SettingsChanged), payload(std::move(settings)) {}
    explicit enumerator_event_t(DeviceListener::device_notification_e notification)
        : kind(event_e::DeviceNotification), payload(notification) {}

    event_e kind = event_e::DeviceAdded;
    payload_t payload;
};

inline constexpr enum_name_entry<enumerator_event_t::event_e> enumerator_event_e_names[] = {
    {enumerator_event_t::event_e::DeviceAdded, "DeviceAdded"},
    {enumerator_event_t::event_e::DeviceRemoved, "DeviceRemoved"},
    {enumerator_event_t::event_e::DeviceStateChanged, "DeviceStateChanged"},
    {enumerator_event_t::event_e::DeviceStatusChanged, "DeviceStatusChanged"},
    {enumerator_event_t::event_e::DeviceConnectionsChanged, "DeviceConnectionsChanged"},
    {enumerator_event_t::event_e::DeviceDetailsAvailable, "DeviceDetailsAvailable"},
    {enumerator_event_t::event_e::DeviceComponentsAvailable, "DeviceComponentsAvailable"},
    {enumerator_event_t::event_e::DeviceNotification, "DeviceNotification"},
    {enumerator_event_t::event_e::StartTracking, "StartTracking"},
    {enumerator_event_t::event_e::StopTracking, "StopTracking"},
    {enumerator_event_t::event_e::SettingsChanged, "SettingsChanged"},
};

template <>
struct enum_names<enumerator_event_t::event_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::enumerator_event_t::event_e";
    static const enum_name_table<enumerator_event_t::event_e>& table();
};

}  // namespace ulvor::dci
