#pragma once
// The device library's short enums with their name tables: device identity, state and
// status, components, feature presentation and firmware-update stages and options.

#include <cstdint>

#include "dci/common/enum_names.h"

namespace ulvor::dci {

// Direction of a device's audio endpoint.
enum class audio_endpoint_e : std::int32_t {
    Render = 0,
    Capture = 1,
};

inline constexpr enum_name_entry<audio_endpoint_e> audio_endpoint_e_names[] = {
    {audio_endpoint_e::Render, "Render"},
    {audio_endpoint_e::Capture, "Capture"},
};

template <>
struct enum_names<audio_endpoint_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::audio_endpoint_e";
    static const enum_name_table<audio_endpoint_e>& table();
};

// Audio channel of a volume control.
enum class channel_number_e : std::int32_t {
    master = 0,
    left = 1,
    right = 2,
};

inline constexpr enum_name_entry<channel_number_e> channel_number_e_names[] = {
    {channel_number_e::master, "master"},
    {channel_number_e::left, "left"},
    {channel_number_e::right, "right"},
};

template <>
struct enum_names<channel_number_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::channel_number_e";
    static const enum_name_table<channel_number_e>& table();
};

// Kind of updatable component.
enum class component_type_e : std::int32_t {
    Unknown = 0,
    Firmware = 100,
    FirmwareLegacy = 101,
    FirmwareBootloader = 102,
    HeadsetFirmware = 200,
    Headset3in1Firmware = 202,
    HeadsetKrevaFirmware = 201,
    BaseStationFirmware = 250,
    VP_English = 300,
    VP_German = 301,
    VP_French = 302,
    VP_Spanish = 303,
    VP_Chinese = 304,
    VP_Japanese = 305,
    VP_Russian = 306,
    VP_Korean = 307,
    Ringtone = 400,
    FirmwarePartition1 = 500,
    FirmwarePartition2 = 501,
    DSP = 600,
};

inline constexpr enum_name_entry<component_type_e> component_type_e_names[] = {
    {component_type_e::Unknown, "Unknown"},
    {component_type_e::Firmware, "Firmware"},
    {component_type_e::FirmwareLegacy, "FirmwareLegacy"},
    {component_type_e::FirmwareBootloader, "FirmwareBootloader"},
    {component_type_e::HeadsetFirmware, "HeadsetFirmware"},
    {component_type_e::Headset3in1Firmware, "Headset3in1Firmware"},
    {component_type_e::HeadsetKrevaFirmware, "HeadsetKrevaFirmware"},
    {component_type_e::BaseStationFirmware, "BaseStationFirmware"},
    {component_type_e::VP_English, "VP_English"},
    {component_type_e::VP_German, "VP_German"},
    {component_type_e::VP_French, "VP_French"},
    {component_type_e::VP_Spanish, "VP_Spanish"},
    {component_type_e::VP_Chinese, "VP_Chinese"},
    {component_type_e::VP_Japanese, "VP_Japanese"},
    {component_type_e::VP_Russian, "VP_Russian"},
    {component_type_e::VP_Korean, "VP_Korean"},
    {component_type_e::Ringtone, "Ringtone"},
    {component_type_e::FirmwarePartition1, "FirmwarePartition1"},
    {component_type_e::FirmwarePartition2, "FirmwarePartition2"},
    {component_type_e::DSP, "DSP"},
};

template <>
struct enum_names<component_type_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::component_type_e";
    static const enum_name_table<component_type_e>& table();
};

// How a device is connected.
enum class device_connection_e : std::int32_t {
    Unknown = 0,
    USB = 1,
    BluetoothViaDongle = 2,
    BluetoothClassic = 3,
    BluetoothLowEnergy = 4,
    DECT = 5,
    AnalogJack = 6,
};

inline constexpr enum_name_entry<device_connection_e> device_connection_e_names[] = {
    {device_connection_e::Unknown, "Unknown"},
    {device_connection_e::USB, "USB"},
    {device_connection_e::BluetoothViaDongle, "BluetoothViaDongle"},
    {device_connection_e::BluetoothClassic, "BluetoothClassic"},
    {device_connection_e::BluetoothLowEnergy, "BluetoothLowEnergy"},
    {device_connection_e::DECT, "DECT"},
    {device_connection_e::AnalogJack, "AnalogJack"},
};

template <>
struct enum_names<device_connection_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_connection_e";
    static const enum_name_table<device_connection_e>& table();
};

// Device family.
enum class device_family_e : std::int32_t {
    Unknown = 0,
    Dummy = 1,
    Qtil = 100,
    Cxnt = 200,
    Trennic = 300,
    Rtx = 350,
    Quelb = 400,
    Xandrel = 500,
    Nxp = 600,
    Ykush = 800,
};

inline constexpr enum_name_entry<device_family_e> device_family_e_names[] = {
    {device_family_e::Unknown, "Unknown"},
    {device_family_e::Dummy, "Dummy"},
    {device_family_e::Qtil, "Qtil"},
    {device_family_e::Cxnt, "Cxnt"},
    {device_family_e::Trennic, "Trennic"},
    {device_family_e::Rtx, "Rtx"},
    {device_family_e::Quelb, "Quelb"},
    {device_family_e::Xandrel, "Xandrel"},
    {device_family_e::Nxp, "Nxp"},
    {device_family_e::Ykush, "Ykush"},
};

template <>
struct enum_names<device_family_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_family_e";
    static const enum_name_table<device_family_e>& table();
};

// Category under which a feature is presented.
enum class device_feature_category_e : std::int32_t {
    Battery = 0,
    CallAndAudio = 1,
    Connectivity = 2,
    DeskPhoneMode = 3,
    General = 4,
    SoftphoneIntegration = 5,
    SoundsAndNotifications = 6,
    VideoAdjustments = 7,
    Global = 8,
    Internal = 9,
};

inline constexpr enum_name_entry<device_feature_category_e> device_feature_category_e_names[] = {
    {device_feature_category_e::Battery, "Battery"},
    {device_feature_category_e::CallAndAudio, "CallAndAudio"},
    {device_feature_category_e::Connectivity, "Connectivity"},
    {device_feature_category_e::DeskPhoneMode, "DeskPhoneMode"},
    {device_feature_category_e::General, "General"},
    {device_feature_category_e::SoftphoneIntegration, "SoftphoneIntegration"},
    {device_feature_category_e::SoundsAndNotifications, "SoundsAndNotifications"},
    {device_feature_category_e::VideoAdjustments, "VideoAdjustments"},
    {device_feature_category_e::Global, "Global"},
    {device_feature_category_e::Internal, "Internal"},
};

template <>
struct enum_names<device_feature_category_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_feature_category_e";
    static const enum_name_table<device_feature_category_e>& table();
};

// Groups of related features.
enum class device_feature_group_e : std::int32_t {
    AnswerCallTrigger = 0,
    MuteCallTrigger = 1,
    Anc = 2,
    SmartPauseTrigger = 3,
    PairingList = 4,
};

inline constexpr enum_name_entry<device_feature_group_e> device_feature_group_e_names[] = {
    {device_feature_group_e::AnswerCallTrigger, "AnswerCallTrigger"},
    {device_feature_group_e::MuteCallTrigger, "MuteCallTrigger"},
    {device_feature_group_e::Anc, "Anc"},
    {device_feature_group_e::SmartPauseTrigger, "SmartPauseTrigger"},
    {device_feature_group_e::PairingList, "PairingList"},
};

template <>
struct enum_names<device_feature_group_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_feature_group_e";
    static const enum_name_table<device_feature_group_e>& table();
};

// What a device is.
enum class device_role_e : std::int32_t {
    Unknown = 0,
    Headset = 1,
    Speakerphone = 2,
    Busylight = 3,
    Camera = 4,
    Dongle = 5,
    Microphone = 6,
    DAC = 7,
    ExtensionCable = 8,
    TrueWirelessEarbud = 9,
};

inline constexpr enum_name_entry<device_role_e> device_role_e_names[] = {
    {device_role_e::Unknown, "Unknown"},
    {device_role_e::Headset, "Headset"},
    {device_role_e::Speakerphone, "Speakerphone"},
    {device_role_e::Busylight, "Busylight"},
    {device_role_e::Camera, "Camera"},
    {device_role_e::Dongle, "Dongle"},
    {device_role_e::Microphone, "Microphone"},
    {device_role_e::DAC, "DAC"},
    {device_role_e::ExtensionCable, "ExtensionCable"},
    {device_role_e::TrueWirelessEarbud, "TrueWirelessEarbud"},
};

template <>
struct enum_names<device_role_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_role_e";
    static const enum_name_table<device_role_e>& table();
};

// Device state.
enum class device_state_e : std::int32_t {
    Unknown = 0,
    Normal = 1,
    Maintenance = 2,
    Recovery = 3,
    ServiceRequired = 4,
    Busy = 5,
    NotResponding = 6,
    ChargingOnly = 7,
    FwUpdateOnlyMode = 8,
    Inaccessible = 9,
    Removed = 10,
    LimitedFunctionality = 11,
    FwIncompatibleWithWeb = 12,
};

inline constexpr enum_name_entry<device_state_e> device_state_e_names[] = {
    {device_state_e::Unknown, "Unknown"},
    {device_state_e::Normal, "Normal"},
    {device_state_e::Maintenance, "Maintenance"},
    {device_state_e::Recovery, "Recovery"},
    {device_state_e::ServiceRequired, "ServiceRequired"},
    {device_state_e::Busy, "Busy"},
    {device_state_e::NotResponding, "NotResponding"},
    {device_state_e::ChargingOnly, "ChargingOnly"},
    {device_state_e::FwUpdateOnlyMode, "FwUpdateOnlyMode"},
    {device_state_e::Inaccessible, "Inaccessible"},
    {device_state_e::Removed, "Removed"},
    {device_state_e::LimitedFunctionality, "LimitedFunctionality"},
    {device_state_e::FwIncompatibleWithWeb, "FwIncompatibleWithWeb"},
};

template <>
struct enum_names<device_state_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_state_e";
    static const enum_name_table<device_state_e>& table();
};

// Usage status.
enum class device_status_e : std::int32_t {
    Busy = 4,
    Idle = 1,
    InACall = 3,
    PlayingMusic = 2,
    Unknown = 0,
};

inline constexpr enum_name_entry<device_status_e> device_status_e_names[] = {
    {device_status_e::Busy, "Busy"},
    {device_status_e::Idle, "Idle"},
    {device_status_e::InACall, "InACall"},
    {device_status_e::PlayingMusic, "PlayingMusic"},
    {device_status_e::Unknown, "Unknown"},
};

template <>
struct enum_names<device_status_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::device_status_e";
    static const enum_name_table<device_status_e>& table();
};

// Control through which a feature is set.
enum class feature_control_type_e : std::int32_t {
    Toggle = 0,
    Button = 1,
    Slider = 2,
    Volume = 3,
    List = 4,
    Battery = 5,
    Text = 6,
    PairingList = 7,
    Unsupported = 8,
};

inline constexpr enum_name_entry<feature_control_type_e> feature_control_type_e_names[] = {
    {feature_control_type_e::Toggle, "Toggle"},
    {feature_control_type_e::Button, "Button"},
    {feature_control_type_e::Slider, "Slider"},
    {feature_control_type_e::Volume, "Volume"},
    {feature_control_type_e::List, "List"},
    {feature_control_type_e::Battery, "Battery"},
    {feature_control_type_e::Text, "Text"},
    {feature_control_type_e::PairingList, "PairingList"},
    {feature_control_type_e::Unsupported, "Unsupported"},
};

template <>
struct enum_names<feature_control_type_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::feature_control_type_e";
    static const enum_name_table<feature_control_type_e>& table();
};

// Firmware-update options.
enum class fw_update_feature_e : std::int32_t {
    BackgroundUpdate = 256,
    CanSkipComponents = 288,
    WhenToActivate = 304,
    RingtoneSlot = 336,
};

inline constexpr enum_name_entry<fw_update_feature_e> fw_update_feature_e_names[] = {
    {fw_update_feature_e::BackgroundUpdate, "BackgroundUpdate"},
    {fw_update_feature_e::CanSkipComponents, "CanSkipComponents"},
    {fw_update_feature_e::WhenToActivate, "WhenToActivate"},
    {fw_update_feature_e::RingtoneSlot, "RingtoneSlot"},
};

template <>
struct enum_names<fw_update_feature_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::fw_update_feature_e";
    static const enum_name_table<fw_update_feature_e>& table();
};

// Stage of a running firmware update.
enum class fw_update_stage_e : std::int32_t {
    Unknown = 0,
    UpdateStarted = 1000,
    WaitingForNestedDevices = 1050,
    PutDeviceIntoUpdateMode = 1100,
    WaitingForDeviceInUpdateMode = 1110,
    UpdateInProgress = 2000,
    Activation = 5000,
    ReestablishingPairing = 6000,
    WaitingForDeviceToReenumerate = 7000,
    UpdateCompleted = 10000,
};

inline constexpr enum_name_entry<fw_update_stage_e> fw_update_stage_e_names[] = {
    {fw_update_stage_e::Unknown, "Unknown"},
    {fw_update_stage_e::UpdateStarted, "UpdateStarted"},
    {fw_update_stage_e::WaitingForNestedDevices, "WaitingForNestedDevices"},
    {fw_update_stage_e::PutDeviceIntoUpdateMode, "PutDeviceIntoUpdateMode"},
    {fw_update_stage_e::WaitingForDeviceInUpdateMode, "WaitingForDeviceInUpdateMode"},
    {fw_update_stage_e::UpdateInProgress, "UpdateInProgress"},
    {fw_update_stage_e::Activation, "Activation"},
    {fw_update_stage_e::ReestablishingPairing, "ReestablishingPairing"},
    {fw_update_stage_e::WaitingForDeviceToReenumerate, "WaitingForDeviceToReenumerate"},
    {fw_update_stage_e::UpdateCompleted, "UpdateCompleted"},
};

template <>
struct enum_names<fw_update_stage_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::fw_update_stage_e";
    static const enum_name_table<fw_update_stage_e>& table();
};

// Outcome of a firmware update.
enum class fw_update_status_e : std::int32_t {
    Unknown = 0,
    DeviceRebooted = 100,
    UpdatedWithoutReboot = 101,
    WillActivateWhenIdle = 200,
    RequiresManualActivation = 202,
    RequiresPowerCycle = 204,
    RunningLatestFirmware = 500,
    RunningSameFirmware = 501,
};

inline constexpr enum_name_entry<fw_update_status_e> fw_update_status_e_names[] = {
    {fw_update_status_e::Unknown, "Unknown"},
    {fw_update_status_e::DeviceRebooted, "DeviceRebooted"},
    {fw_update_status_e::UpdatedWithoutReboot, "UpdatedWithoutReboot"},
    {fw_update_status_e::WillActivateWhenIdle, "WillActivateWhenIdle"},
    {fw_update_status_e::RequiresManualActivation, "RequiresManualActivation"},
    {fw_update_status_e::RequiresPowerCycle, "RequiresPowerCycle"},
    {fw_update_status_e::RunningLatestFirmware, "RunningLatestFirmware"},
    {fw_update_status_e::RunningSameFirmware, "RunningSameFirmware"},
};

template <>
struct enum_names<fw_update_status_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::fw_update_status_e";
    static const enum_name_table<fw_update_status_e>& table();
};

// Values of the firmware-update options; the Default aliases keep no name of their own.
enum class fw_update_value_e : std::int32_t {
    Undefined = 0,
    PerformBackgroundUpdate = 257,
    PerformRegularUpdate = 258,
    AutomaticBackgroundUpdate = 259,
    BackgroundUpdateDefault = 259,
    OnlyUpdateSelected = 289,
    SkipComponents = 290,
    DontSkipComponents = 303,
    CanSkipComponentsDefault = 290,
    ActivateWhenIdle = 305,
    ActivateNow = 306,
    ActivateManually = 307,
    ActivateNowResumed = 309,
    WhenToActivateDefault = 306,
    RingtoneSlot0 = 150,
    RingtoneSlot1 = 151,
    RingtoneSlot2 = 152,
    RingtoneSlot3 = 153,
    DefaultRingtoneSlot = 153,
};

inline constexpr enum_name_entry<fw_update_value_e> fw_update_value_e_names[] = {
    {fw_update_value_e::Undefined, "Undefined"},
    {fw_update_value_e::PerformBackgroundUpdate, "PerformBackgroundUpdate"},
    {fw_update_value_e::PerformRegularUpdate, "PerformRegularUpdate"},
    {fw_update_value_e::AutomaticBackgroundUpdate, "AutomaticBackgroundUpdate"},
    {fw_update_value_e::BackgroundUpdateDefault, "BackgroundUpdateDefault"},
    {fw_update_value_e::OnlyUpdateSelected, "OnlyUpdateSelected"},
    {fw_update_value_e::SkipComponents, "SkipComponents"},
    {fw_update_value_e::DontSkipComponents, "DontSkipComponents"},
    {fw_update_value_e::CanSkipComponentsDefault, "CanSkipComponentsDefault"},
    {fw_update_value_e::ActivateWhenIdle, "ActivateWhenIdle"},
    {fw_update_value_e::ActivateNow, "ActivateNow"},
    {fw_update_value_e::ActivateManually, "ActivateManually"},
    {fw_update_value_e::ActivateNowResumed, "ActivateNowResumed"},
    {fw_update_value_e::WhenToActivateDefault, "WhenToActivateDefault"},
    {fw_update_value_e::RingtoneSlot0, "RingtoneSlot0"},
    {fw_update_value_e::RingtoneSlot1, "RingtoneSlot1"},
    {fw_update_value_e::RingtoneSlot2, "RingtoneSlot2"},
    {fw_update_value_e::RingtoneSlot3, "RingtoneSlot3"},
    {fw_update_value_e::DefaultRingtoneSlot, "DefaultRingtoneSlot"},
};

template <>
struct enum_names<fw_update_value_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::fw_update_value_e";
    static const enum_name_table<fw_update_value_e>& table();
};

// How a feature is locked.
enum class lock_mechanism_e : std::int32_t {
    none = 0,
    hw_switch = 1,
    mmi = 2,
};

inline constexpr enum_name_entry<lock_mechanism_e> lock_mechanism_e_names[] = {
    {lock_mechanism_e::none, "none"},
    {lock_mechanism_e::hw_switch, "hw_switch"},
    {lock_mechanism_e::mmi, "mmi"},
};

template <>
struct enum_names<lock_mechanism_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::lock_mechanism_e";
    static const enum_name_table<lock_mechanism_e>& table();
};

// How a change that needs a reboot is applied.
enum class reboot_option_e : std::int32_t {
    ExplicitRebootAndWait = 0,
    ImplicitRebootNoWait = 1,
    NoReboot = 2,
};

inline constexpr enum_name_entry<reboot_option_e> reboot_option_e_names[] = {
    {reboot_option_e::ExplicitRebootAndWait, "ExplicitRebootAndWait"},
    {reboot_option_e::ImplicitRebootNoWait, "ImplicitRebootNoWait"},
    {reboot_option_e::NoReboot, "NoReboot"},
};

template <>
struct enum_names<reboot_option_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::reboot_option_e";
    static const enum_name_table<reboot_option_e>& table();
};

// USB Video Class request codes.
enum class uvc_request_codes_e : std::uint8_t {
    UVC_SET_CUR = 1,
    UVC_GET_CUR = 129,
    UVC_GET_MIN = 130,
    UVC_GET_MAX = 131,
    UVC_GET_DEF = 135,
    UVC_GET_LEN = 133,
    UVC_GET_RES = 132,
    UVC_GET_INFO = 134,
};

inline constexpr enum_name_entry<uvc_request_codes_e> uvc_request_codes_e_names[] = {
    {uvc_request_codes_e::UVC_SET_CUR, "UVC_SET_CUR"},
    {uvc_request_codes_e::UVC_GET_CUR, "UVC_GET_CUR"},
    {uvc_request_codes_e::UVC_GET_MIN, "UVC_GET_MIN"},
    {uvc_request_codes_e::UVC_GET_MAX, "UVC_GET_MAX"},
    {uvc_request_codes_e::UVC_GET_DEF, "UVC_GET_DEF"},
    {uvc_request_codes_e::UVC_GET_LEN, "UVC_GET_LEN"},
    {uvc_request_codes_e::UVC_GET_RES, "UVC_GET_RES"},
    {uvc_request_codes_e::UVC_GET_INFO, "UVC_GET_INFO"},
};

template <>
struct enum_names<uvc_request_codes_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::uvc_request_codes_e";
    static const enum_name_table<uvc_request_codes_e>& table();
};

namespace windows {

// Kind of operating-system device interface.
enum class device_iface_kind_e : std::int32_t {
    unknown = 0,
    hid_device = 1,
    legacy_dfu_device = 2,
    com_device = 3,
    video_device = 4,
    audio_endpoint = 5,
};

inline constexpr enum_name_entry<device_iface_kind_e> device_iface_kind_e_names[] = {
    {device_iface_kind_e::unknown, "unknown"},
    {device_iface_kind_e::hid_device, "hid_device"},
    {device_iface_kind_e::legacy_dfu_device, "legacy_dfu_device"},
    {device_iface_kind_e::com_device, "com_device"},
    {device_iface_kind_e::video_device, "video_device"},
    {device_iface_kind_e::audio_endpoint, "audio_endpoint"},
};

}  // namespace windows

template <>
struct enum_names<windows::device_iface_kind_e> {
    static constexpr std::string_view type_name = "enum ulvor::dci::windows::device_iface_kind_e";
    static const enum_name_table<windows::device_iface_kind_e>& table();
};

}  // namespace ulvor::dci
