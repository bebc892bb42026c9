// The name tables of the enums, each built from its list on first use.

#include "dci/common/audio_notification.h"
#include "dci/common/battery_status.h"
#include "dci/common/device_enums.h"
#include "dci/common/device_listener.h"
#include "dci/common/enumerator_event.h"
#include "dci/common/http_api.h"
#include "dci/common/logger.h"
#include "dci/common/result.h"

namespace ulvor::dci {

const enum_name_table<audio_endpoint_e>& enum_names<audio_endpoint_e>::table() {
    static const auto table = make_enum_name_table<audio_endpoint_e>(audio_endpoint_e_names);
    return table;
}

const enum_name_table<channel_number_e>& enum_names<channel_number_e>::table() {
    static const auto table = make_enum_name_table<channel_number_e>(channel_number_e_names);
    return table;
}

const enum_name_table<component_type_e>& enum_names<component_type_e>::table() {
    static const auto table = make_enum_name_table<component_type_e>(component_type_e_names);
    return table;
}

const enum_name_table<device_connection_e>& enum_names<device_connection_e>::table() {
    static const auto table = make_enum_name_table<device_connection_e>(device_connection_e_names);
    return table;
}

const enum_name_table<device_family_e>& enum_names<device_family_e>::table() {
    static const auto table = make_enum_name_table<device_family_e>(device_family_e_names);
    return table;
}

const enum_name_table<device_feature_category_e>& enum_names<device_feature_category_e>::table() {
    static const auto table = make_enum_name_table<device_feature_category_e>(device_feature_category_e_names);
    return table;
}

const enum_name_table<device_feature_group_e>& enum_names<device_feature_group_e>::table() {
    static const auto table = make_enum_name_table<device_feature_group_e>(device_feature_group_e_names);
    return table;
}

const enum_name_table<device_role_e>& enum_names<device_role_e>::table() {
    static const auto table = make_enum_name_table<device_role_e>(device_role_e_names);
    return table;
}

const enum_name_table<device_state_e>& enum_names<device_state_e>::table() {
    static const auto table = make_enum_name_table<device_state_e>(device_state_e_names);
    return table;
}

const enum_name_table<device_status_e>& enum_names<device_status_e>::table() {
    static const auto table = make_enum_name_table<device_status_e>(device_status_e_names);
    return table;
}

const enum_name_table<feature_control_type_e>& enum_names<feature_control_type_e>::table() {
    static const auto table = make_enum_name_table<feature_control_type_e>(feature_control_type_e_names);
    return table;
}

const enum_name_table<fw_update_feature_e>& enum_names<fw_update_feature_e>::table() {
    static const auto table = make_enum_name_table<fw_update_feature_e>(fw_update_feature_e_names);
    return table;
}

const enum_name_table<fw_update_stage_e>& enum_names<fw_update_stage_e>::table() {
    static const auto table = make_enum_name_table<fw_update_stage_e>(fw_update_stage_e_names);
    return table;
}

const enum_name_table<fw_update_status_e>& enum_names<fw_update_status_e>::table() {
    static const auto table = make_enum_name_table<fw_update_status_e>(fw_update_status_e_names);
    return table;
}

const enum_name_table<fw_update_value_e>& enum_names<fw_update_value_e>::table() {
    static const auto table = make_enum_name_table<fw_update_value_e>(fw_update_value_e_names);
    return table;
}

const enum_name_table<lock_mechanism_e>& enum_names<lock_mechanism_e>::table() {
    static const auto table = make_enum_name_table<lock_mechanism_e>(lock_mechanism_e_names);
    return table;
}

const enum_name_table<reboot_option_e>& enum_names<reboot_option_e>::table() {
    static const auto table = make_enum_name_table<reboot_option_e>(reboot_option_e_names);
    return table;
}

const enum_name_table<uvc_request_codes_e>& enum_names<uvc_request_codes_e>::table() {
    static const auto table = make_enum_name_table<uvc_request_codes_e>(uvc_request_codes_e_names);
    return table;
}

const enum_name_table<windows::device_iface_kind_e>& enum_names<windows::device_iface_kind_e>::table() {
    static const auto table = make_enum_name_table<windows::device_iface_kind_e>(windows::device_iface_kind_e_names);
    return table;
}

const enum_name_table<battery_status_t::charging_error_e>& enum_names<battery_status_t::charging_error_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::charging_error_e>(battery_charging_error_e_names);
    return table;
}

const enum_name_table<battery_status_t::device_type_e>& enum_names<battery_status_t::device_type_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::device_type_e>(battery_device_type_e_names);
    return table;
}

const enum_name_table<battery_status_t::discharging_info_e>& enum_names<battery_status_t::discharging_info_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::discharging_info_e>(battery_discharging_info_e_names);
    return table;
}

const enum_name_table<battery_status_t::state_e>& enum_names<battery_status_t::state_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::state_e>(battery_state_e_names);
    return table;
}

const enum_name_table<battery_status_t::charging_info_t::mode_e>& enum_names<battery_status_t::charging_info_t::mode_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::charging_info_t::mode_e>(charging_info_mode_e_names);
    return table;
}

const enum_name_table<battery_status_t::charging_info_t::type_e>& enum_names<battery_status_t::charging_info_t::type_e>::table() {
    static const auto table = make_enum_name_table<battery_status_t::charging_info_t::type_e>(charging_info_type_e_names);
    return table;
}

const enum_name_table<http_api::error_e>& enum_names<http_api::error_e>::table() {
    static const auto table = make_enum_name_table<http_api::error_e>(http_api_error_e_names);
    return table;
}

const enum_name_table<http_api::status_codes_e>& enum_names<http_api::status_codes_e>::table() {
    static const auto table = make_enum_name_table<http_api::status_codes_e>(http_api_status_codes_e_names);
    return table;
}

const enum_name_table<default_audio_device_notification_t::flow_e>& enum_names<default_audio_device_notification_t::flow_e>::table() {
    static const auto table = make_enum_name_table<default_audio_device_notification_t::flow_e>(audio_notification_flow_e_names);
    return table;
}

const enum_name_table<default_audio_device_notification_t::role_e>& enum_names<default_audio_device_notification_t::role_e>::table() {
    static const auto table = make_enum_name_table<default_audio_device_notification_t::role_e>(audio_notification_role_e_names);
    return table;
}

const enum_name_table<enumerator_event_t::event_e>& enum_names<enumerator_event_t::event_e>::table() {
    static const auto table = make_enum_name_table<enumerator_event_t::event_e>(enumerator_event_e_names);
    return table;
}

const enum_name_table<DeviceListener::component_status_e>& enum_names<DeviceListener::component_status_e>::table() {
    static const auto table = make_enum_name_table<DeviceListener::component_status_e>(listener_component_status_e_names);
    return table;
}

const enum_name_table<DeviceListener::device_notification_e>& enum_names<DeviceListener::device_notification_e>::table() {
    static const auto table = make_enum_name_table<DeviceListener::device_notification_e>(listener_device_notification_e_names);
    return table;
}

const enum_name_table<Logger::warning_level_e>& enum_names<Logger::warning_level_e>::table() {
    static const auto table = make_enum_name_table<Logger::warning_level_e>(logger_warning_level_e_names);
    return table;
}

const enum_name_table<result_e>& enum_names<result_e>::table() {
    static const auto table = make_enum_name_table<result_e>(result_e_names);
    return table;
}

}  // namespace ulvor::dci
