#pragma once
// The texts and numbers the agent's records, logs and JSON carry for device-library values:
// family, state, status, mute and battery-part names, connection names and classes, the
// voice-prompt languages in their three forms, the package-description nodes that name
// each firmware component's file, and a new device record's battery information.
// Each table is ordered by its key like the map it stands for. Constant data: read from any
// thread without a lock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "dci/common/battery_status.h"
#include "dci/common/device_enums.h"
#include "dci/common/feature_value.h"

namespace ulvor::ulvorlink {

namespace detail {

template <typename K, typename V>
struct keyed_row_t {
    K key;
    V value;
};

template <typename Row, std::size_t N>
constexpr bool keys_ascending(const std::array<Row, N>& rows) {
    return std::is_sorted(rows.begin(), rows.end(),
                          [](const Row& a, const Row& b) { return a.key < b.key; });
}

template <typename Row, std::size_t N, typename K>
constexpr const Row* find_key(const std::array<Row, N>& rows, const K& key) {
    for (const auto& row : rows) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace detail

using dci::battery_status_t;
using dci::component_type_e;
using dci::device_connection_e;
using dci::device_family_e;
using dci::device_state_e;
using dci::device_status_e;
using dci::feature_value_e;

// Family names of the agent's device record. Nxp and Ykush have none.
inline constexpr std::array<detail::keyed_row_t<device_family_e, std::string_view>, 8> DeviceFamilyNames{{
    {device_family_e::Unknown, "DeviceFamily_Unknown"},
    {device_family_e::Dummy, "DeviceFamily_Dummy"},
    {device_family_e::Qtil, "DeviceFamily_Qtil"},
    {device_family_e::Cxnt, "DeviceFamily_Cxnt"},
    {device_family_e::Trennic, "DeviceFamily_Trennic"},
    {device_family_e::Rtx, "DeviceFamily_Rtx"},
    {device_family_e::Quelb, "DeviceFamily_Quelb"},
    {device_family_e::Xandrel, "DeviceFamily_Xandrel"},
}};

// Short state names for log lines. Maintenance and FwIncompatibleWithWeb have none.
inline constexpr std::array<detail::keyed_row_t<device_state_e, std::string_view>, 11> DeviceStateNames{{
    {device_state_e::Unknown, "Unknown"},
    {device_state_e::Normal, "Normal"},
    {device_state_e::Recovery, "Recovery"},
    {device_state_e::ServiceRequired, "ServiceRequired"},
    {device_state_e::Busy, "Busy"},
    {device_state_e::NotResponding, "NotResponding"},
    {device_state_e::ChargingOnly, "ChargingOnly"},
    {device_state_e::FwUpdateOnlyMode, "FwUpdateOnlyMode"},
    {device_state_e::Inaccessible, "Inaccessible"},
    {device_state_e::Removed, "Removed"},
    {device_state_e::LimitedFunctionality, "Limited"},
}};

// State texts of the agent's headset record, by the record's own state code (from 4 on
// the codes differ from device_state_e).
inline constexpr std::array<detail::keyed_row_t<std::int32_t, std::string_view>, 6> HeadsetStateNames{{
    {0, "Unknown"},
    {1, "Normal"},
    {2, "Maintenance"},
    {3, "Recovery"},
    {4, "Busy"},
    {5, "Limited"},
}};

// An agent activity code and its text.
struct coded_text_t {
    std::int32_t code;
    std::string_view text;
    friend constexpr bool operator==(const coded_text_t&, const coded_text_t&) = default;
};

inline constexpr std::array<detail::keyed_row_t<device_status_e, coded_text_t>, 5> DeviceStatusNames{{
    {device_status_e::Unknown, {6, "Unknown"}},
    {device_status_e::Idle, {0, "Idle"}},
    {device_status_e::PlayingMusic, {2, "Playing Music"}},
    {device_status_e::InACall, {1, "In a call"}},
    {device_status_e::Busy, {3, "Busy"}},
}};

// By the notification value the device listener receives.
inline constexpr std::array<detail::keyed_row_t<std::int32_t, coded_text_t>, 2> MuteStateNames{{
    {1, {0, "MUTED"}},
    {2, {1, "UNMUTED"}},
}};

inline constexpr std::array<detail::keyed_row_t<battery_status_t::device_type_e, std::string_view>, 4>
    BatteryDeviceTypeNames{{
        {battery_status_t::device_type_e::DefaultDevice, "DEFAULTDEVICE"},
        {battery_status_t::device_type_e::LeftEarbud, "LEFTEARBUD"},
        {battery_status_t::device_type_e::RightEarbud, "RIGHTEARBUD"},
        {battery_status_t::device_type_e::ChargingCase, "CHARGINGCASE"},
    }};

// The text a connection session records.
inline constexpr std::array<detail::keyed_row_t<device_connection_e, std::string_view>, 7> ConnectionTypeNames{{
    {device_connection_e::Unknown, "Unknown"},
    {device_connection_e::USB, "USB"},
    {device_connection_e::BluetoothViaDongle, "Dongle"},
    {device_connection_e::BluetoothClassic, "Bluetooth Classic"},
    {device_connection_e::BluetoothLowEnergy, "Bluetooth Low Energy"},
    {device_connection_e::DECT, "Dect"},
    {device_connection_e::AnalogJack, "Analog Jack"},
}};

// The connection class that logs and connection counts use; a lower class is preferred
// when several connections of one device are known.
inline constexpr std::array<detail::keyed_row_t<device_connection_e, std::int32_t>, 7> ConnectionTypeClasses{{
    {device_connection_e::Unknown, 4},
    {device_connection_e::USB, 1},
    {device_connection_e::BluetoothViaDongle, 2},
    {device_connection_e::BluetoothClassic, 3},
    {device_connection_e::BluetoothLowEnergy, 3},
    {device_connection_e::DECT, 2},
    {device_connection_e::AnalogJack, 2},
}};

// Voice-prompt language code to its component type, in code order.
inline constexpr std::array<detail::keyed_row_t<std::string_view, component_type_e>, 8> VoicePromptLanguageTypes{{
    {"DE", component_type_e::VP_German},
    {"EN", component_type_e::VP_English},
    {"ES", component_type_e::VP_Spanish},
    {"FR", component_type_e::VP_French},
    {"JA", component_type_e::VP_Japanese},
    {"KO", component_type_e::VP_Korean},
    {"RU", component_type_e::VP_Russian},
    {"ZH", component_type_e::VP_Chinese},
}};

// Voice-prompt setting value to its language code, in value order.
inline constexpr std::array<detail::keyed_row_t<feature_value_e, std::string_view>, 8> VoicePromptLanguageValues{{
    {feature_value_e::EnglishLanguage, "EN"},
    {feature_value_e::GermanLanguage, "DE"},
    {feature_value_e::FrenchLanguage, "FR"},
    {feature_value_e::SpanishLanguage, "ES"},
    {feature_value_e::ChineseLanguage, "ZH"},
    {feature_value_e::JapaneseLanguage, "JA"},
    {feature_value_e::RussianLanguage, "RU"},
    {feature_value_e::KoreanLanguage, "KO"},
}};

// The voice-prompt component types, in the order the bundles try them.
inline constexpr std::array<component_type_e, 8> VoicePromptComponentTypes{{
    component_type_e::VP_Chinese,
    component_type_e::VP_English,
    component_type_e::VP_French,
    component_type_e::VP_German,
    component_type_e::VP_Japanese,
    component_type_e::VP_Korean,
    component_type_e::VP_Russian,
    component_type_e::VP_Spanish,
}};

// A node of a package's description file and the sub-node under it that names a file.
struct description_node_t {
    std::string_view node;
    std::string_view sub_node;
    friend constexpr bool operator==(const description_node_t&, const description_node_t&) = default;
};

// Where a package's description names the file of each component type; the nodes of one
// type are tried in row order and the first file name found wins. Ringtone has none.
inline constexpr std::array<detail::keyed_row_t<component_type_e, description_node_t>, 33> FWFilesTable{{
    {component_type_e::Firmware, {"FWFiles", "JastelDongle"}},
    {component_type_e::Firmware, {"FWFiles", "HIDFWfile"}},
    {component_type_e::Firmware, {"FWFiles", "FWFile"}},
    {component_type_e::FirmwareLegacy, {"FWFiles", "FWFile"}},
    {component_type_e::FirmwareBootloader, {"FWFiles", "FWFileBootloader"}},
    {component_type_e::HeadsetFirmware, {"FWFiles", "HeadsetFWFile"}},
    {component_type_e::HeadsetKrevaFirmware, {"FWFiles", "KREVA"}},
    {component_type_e::HeadsetKrevaFirmware, {"FWFiles", "HeadsetFWFile"}},
    {component_type_e::HeadsetKrevaFirmware, {"FWFiles", "FWFile"}},
    {component_type_e::Headset3in1Firmware, {"FWFiles", "Threein1"}},
    {component_type_e::Headset3in1Firmware, {"FWFiles", "HeadsetFWFile"}},
    {component_type_e::Headset3in1Firmware, {"FWFiles", "FWFile"}},
    {component_type_e::BaseStationFirmware, {"FWFiles", "BaseStationFWFile"}},
    {component_type_e::BaseStationFirmware, {"FWFiles", "Base"}},
    {component_type_e::VP_English, {"VoicePrompts", "EN"}},
    {component_type_e::VP_English, {"VPFileName", "EN"}},
    {component_type_e::VP_German, {"VoicePrompts", "DE"}},
    {component_type_e::VP_German, {"VPFileName", "DE"}},
    {component_type_e::VP_French, {"VoicePrompts", "FR"}},
    {component_type_e::VP_French, {"VPFileName", "FR"}},
    {component_type_e::VP_Spanish, {"VoicePrompts", "ES"}},
    {component_type_e::VP_Spanish, {"VPFileName", "ES"}},
    {component_type_e::VP_Chinese, {"VoicePrompts", "ZH"}},
    {component_type_e::VP_Chinese, {"VPFileName", "ZH"}},
    {component_type_e::VP_Japanese, {"VoicePrompts", "JA"}},
    {component_type_e::VP_Japanese, {"VPFileName", "JA"}},
    {component_type_e::VP_Russian, {"VoicePrompts", "RU"}},
    {component_type_e::VP_Russian, {"VPFileName", "RU"}},
    {component_type_e::VP_Korean, {"VoicePrompts", "KO"}},
    {component_type_e::VP_Korean, {"VPFileName", "KO"}},
    {component_type_e::FirmwarePartition1, {"FWFiles", "FWFilePartition1"}},
    {component_type_e::FirmwarePartition2, {"FWFiles", "FWFilePartition2"}},
    {component_type_e::DSP, {"FWFiles", "FWFileDSP"}},
}};

// The one element of a new device record's battery information; a percentage of "255"
// stands for an unknown level.
inline constexpr std::string_view DefaultBatteryInfoElement =
    R"({"Battery_Percentage":"255","Battery_Status":"Battery_Status_Not_Present",)"
    R"("Charging_Status":"Charging_Status_NA","Device_Type":"DEFAULTDEVICE"})";

// The whole value: a JSON array holding that element.
inline const std::string& default_battery_info_text() {
    static const std::string text = "[" + std::string(DefaultBatteryInfoElement) + "]";
    return text;
}

static_assert(detail::keys_ascending(DeviceFamilyNames));
static_assert(detail::keys_ascending(DeviceStateNames));
static_assert(detail::keys_ascending(HeadsetStateNames));
static_assert(detail::keys_ascending(DeviceStatusNames));
static_assert(detail::keys_ascending(MuteStateNames));
static_assert(detail::keys_ascending(BatteryDeviceTypeNames));
static_assert(detail::keys_ascending(ConnectionTypeNames));
static_assert(detail::keys_ascending(ConnectionTypeClasses));
static_assert(detail::keys_ascending(VoicePromptLanguageTypes));
static_assert(detail::keys_ascending(VoicePromptLanguageValues));
static_assert(detail::keys_ascending(FWFilesTable));

// "DeviceFamily_Unknown" for a family without a row.
constexpr std::string_view device_family_name(device_family_e family) {
    const auto* row = detail::find_key(DeviceFamilyNames, family);
    return row ? row->value : std::string_view("DeviceFamily_Unknown");
}

// Empty for a state without a row.
constexpr std::string_view device_state_name(device_state_e state) {
    const auto* row = detail::find_key(DeviceStateNames, state);
    return row ? row->value : std::string_view();
}

// Empty for a code without a row.
constexpr std::string_view headset_state_name(std::int32_t state_code) {
    const auto* row = detail::find_key(HeadsetStateNames, state_code);
    return row ? row->value : std::string_view();
}

// (0, empty) for a status without a row.
constexpr coded_text_t device_status_name(device_status_e status) {
    const auto* row = detail::find_key(DeviceStatusNames, status);
    return row ? row->value : coded_text_t{0, {}};
}

// (0, empty) for a notification value without a row.
constexpr coded_text_t mute_state_name(std::int32_t notification) {
    const auto* row = detail::find_key(MuteStateNames, notification);
    return row ? row->value : coded_text_t{0, {}};
}

// "DEFAULTDEVICE" for a type without a row.
constexpr std::string_view battery_device_type_name(battery_status_t::device_type_e type) {
    const auto* row = detail::find_key(BatteryDeviceTypeNames, type);
    return row ? row->value : std::string_view("DEFAULTDEVICE");
}

// Every connection has a row; a value outside the enumeration throws std::out_of_range.
inline std::string_view connection_type_name(device_connection_e connection) {
    const auto* row = detail::find_key(ConnectionTypeNames, connection);
    if (!row) {
        throw std::out_of_range("connection type has no name");
    }
    return row->value;
}

// Every connection has a row; a value outside the enumeration throws std::out_of_range.
inline std::int32_t connection_type_class(device_connection_e connection) {
    const auto* row = detail::find_key(ConnectionTypeClasses, connection);
    if (!row) {
        throw std::out_of_range("connection type has no class");
    }
    return row->value;
}

// Unknown (0) for a code without a row; letter case counts.
constexpr component_type_e voice_prompt_component_type(std::string_view language_code) {
    const auto* row = detail::find_key(VoicePromptLanguageTypes, language_code);
    return row ? row->value : component_type_e::Unknown;
}

// The first code, in code order, of the type; empty for any other type.
constexpr std::string_view voice_prompt_language_code(component_type_e type) {
    for (const auto& row : VoicePromptLanguageTypes) {
        if (row.value == type) {
            return row.key;
        }
    }
    return {};
}

// Empty for a value without a row.
constexpr std::string_view voice_prompt_language_of_value(feature_value_e value) {
    const auto* row = detail::find_key(VoicePromptLanguageValues, value);
    return row ? row->value : std::string_view();
}

// The first value, in value order, of the code; Undefined (0) when none.
constexpr feature_value_e voice_prompt_value_of_language(std::string_view language_code) {
    for (const auto& row : VoicePromptLanguageValues) {
        if (row.value == language_code) {
            return row.key;
        }
    }
    return feature_value_e::Undefined;
}

constexpr bool is_voice_prompt_component_type(component_type_e type) {
    return std::find(VoicePromptComponentTypes.begin(), VoicePromptComponentTypes.end(), type) !=
           VoicePromptComponentTypes.end();
}

// The description nodes of a component type, in the order they are tried; empty when the
// type has none.
inline std::span<const detail::keyed_row_t<component_type_e, description_node_t>> fw_file_nodes(
    component_type_e type) {
    const auto first = std::find_if(FWFilesTable.begin(), FWFilesTable.end(),
                                    [type](const auto& row) { return row.key == type; });
    const auto last = std::find_if(first, FWFilesTable.end(),
                                   [type](const auto& row) { return row.key != type; });
    return {first, last};
}

}  // namespace ulvor::ulvorlink
