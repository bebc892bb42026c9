#pragma once
// The operating system's report that a default audio endpoint changed, as the device
// listeners receive it inside an os_notification_t.

#include <cstdint>
#include <string>
#include <variant>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

struct default_audio_device_notification_t {
    enum class role_e : std::int32_t {
        Console = 0,
        Multimedia = 1,
        Communication = 2,
    };

    enum class flow_e : std::int32_t {
        Render = 0,
        Capture = 1,
    };

    role_e role = role_e::Console;
    flow_e flow = flow_e::Render;
    // Empty when the system reports no default endpoint.
    std::string endpoint_id;
};

using os_notification_t = std::variant<default_audio_device_notification_t>;

inline constexpr enum_name_entry<default_audio_device_notification_t::flow_e> audio_notification_flow_e_names[] = {
    {default_audio_device_notification_t::flow_e::Render, "Render"},
    {default_audio_device_notification_t::flow_e::Capture, "Capture"},
};

template <>
struct enum_names<default_audio_device_notification_t::flow_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::default_audio_device_notification_t::flow_e";
    static const enum_name_table<default_audio_device_notification_t::flow_e>& table();
};

inline constexpr enum_name_entry<default_audio_device_notification_t::role_e> audio_notification_role_e_names[] = {
    {default_audio_device_notification_t::role_e::Console, "Console"},
    {default_audio_device_notification_t::role_e::Multimedia, "Multimedia"},
    {default_audio_device_notification_t::role_e::Communication, "Communication"},
};

template <>
struct enum_names<default_audio_device_notification_t::role_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::default_audio_device_notification_t::role_e";
    static const enum_name_table<default_audio_device_notification_t::role_e>& table();
};

}  // namespace ulvor::dci
