#pragma once
// The kinds of event a device or the enumerator sends to the device listeners.

#include <cstdint>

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

    event_e kind = event_e::DeviceAdded;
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
