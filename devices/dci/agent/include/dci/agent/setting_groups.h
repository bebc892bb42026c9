#pragma once
// Agent settings that are not plain device features: actions and settings the bridge keeps
// in the device's stored configuration, button locks whose device form is a number, the
// battery-low warnings, the language of each voice-prompt value key, and the camera
// presets that stand for several camera settings at once. Keys compare exactly. Each
// ordered table is sorted by its keys like the map it stands for. Constant data: read
// from any thread without a lock.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

namespace ulvor::ulvorlink {

// Settings handled by the bridge without the device's settings interface: pairing and
// factory-reset actions, and settings whose value lives in the device's stored
// configuration (mute notification and its interval, busylight, headset status sync,
// battery-low warning). Only membership counts.
inline constexpr std::array<std::string_view, 22> ActionSettingKeys{{
    "Enable_Pairing_Mode_Lomvast",
    "Clear_Paired_List_Lomvast",
    "Clear_Paired_List_Valtrek",
    "Enable_Pairing_Mode_Valtrek",
    "Enable_Pairing_Mode_Airoha",
    "Clear_Paired_List_Airoha",
    "Mute_Notification_Trennic",
    "Mute_Notification_Interval_Trennic",
    "Busy_Light_Trennic",
    "Busy_Light_Integration_Level_Trennic",
    "Headset_Status_Sync_Trennic",
    "Headset_Status_Sync_Dect",
    "Factory_Reset_Hestrel",
    "Factory_Reset_Dunmarl",
    "Mute_Interval_Hestrel",
    "Mute_Notification_Hestrel",
    "Mute_Interval_Airoha",
    "Mute_Notification_Airoha",
    "Clear_Pairing_List_Hestrel",
    "Clear_Pairing_List_Dunmarl",
    "Battery_Low_Warning_Trennic_Headset",
    "Battery_Low_Warning_Valtrek",
}};

// A button-lock setting: its value keys and the number each stands for (not 0 unlocks).
struct duplex_action_row_t {
    std::string_view setting_key;
    std::string_view value_key;
    std::int32_t number;
};

inline constexpr std::array<duplex_action_row_t, 4> DuplexActionValues{{
    {"Clear_Pairing_MMI_Duplex_BT", "Clear_Pairing_MMI_Disabled_Duplex_BT", 0},
    {"Clear_Pairing_MMI_Duplex_BT", "Clear_Pairing_MMI_Enabled_Duplex_BT", 1},
    {"Factory_Reset_Duplex_BT", "Factory_Reset_Disabled_Duplex_BT", 0},
    {"Factory_Reset_Duplex_BT", "Factory_Reset_Enabled_Duplex_BT", 1},
}};

// A battery-low warning's setting key and the value key that switches it on.
struct battery_low_warning_row_t {
    std::string_view setting_key;
    std::string_view on_value_key;
};

inline constexpr std::array<battery_low_warning_row_t, 2> BatteryLowWarningKeys{{
    {"Battery_Low_Warning_Trennic_Headset", "Battery_Low_Warning_On_Trennic_Headset"},
    {"Battery_Low_Warning_Valtrek", "Battery_Low_Warning_On_Valtrek"},
}};

// A voice-prompt language value key and its two-letter language code.
struct value_language_row_t {
    std::string_view value_key;
    std::string_view language_code;
};

inline constexpr std::array<value_language_row_t, 40> VoicePromptValueLanguages{{
    {"Voice_Prompt_Chinese_Duplex_BT", "ZH"},
    {"Voice_Prompt_Chinese_Hestrel", "ZH"},
    {"Voice_Prompt_Chinese_Lomvast", "ZH"},
    {"Voice_Prompt_Chinese_Umbrath", "ZH"},
    {"Voice_Prompt_English_Airoha", "EN"},
    {"Voice_Prompt_English_Dunmarl", "EN"},
    {"Voice_Prompt_English_Duplex_BT", "EN"},
    {"Voice_Prompt_English_Hestrel", "EN"},
    {"Voice_Prompt_English_Lomvast", "EN"},
    {"Voice_Prompt_English_Umbrath", "EN"},
    {"Voice_Prompt_English_Yervan", "EN"},
    {"Voice_Prompt_French_Airoha", "FR"},
    {"Voice_Prompt_French_Dunmarl", "FR"},
    {"Voice_Prompt_French_Duplex_BT", "FR"},
    {"Voice_Prompt_French_Hestrel", "FR"},
    {"Voice_Prompt_French_Lomvast", "FR"},
    {"Voice_Prompt_French_Umbrath", "FR"},
    {"Voice_Prompt_French_Yervan", "FR"},
    {"Voice_Prompt_German_Airoha", "DE"},
    {"Voice_Prompt_German_Dunmarl", "DE"},
    {"Voice_Prompt_German_Duplex_BT", "DE"},
    {"Voice_Prompt_German_Hestrel", "DE"},
    {"Voice_Prompt_German_Lomvast", "DE"},
    {"Voice_Prompt_German_Umbrath", "DE"},
    {"Voice_Prompt_German_Yervan", "DE"},
    {"Voice_Prompt_Japanese_Duplex_BT", "JA"},
    {"Voice_Prompt_Japanese_Hestrel", "JA"},
    {"Voice_Prompt_Japanese_Lomvast", "JA"},
    {"Voice_Prompt_Japanese_Umbrath", "JA"},
    {"Voice_Prompt_Korean_Duplex_BT", "KO"},
    {"Voice_Prompt_Korean_Hestrel", "KO"},
    {"Voice_Prompt_Korean_Lomvast", "KO"},
    {"Voice_Prompt_Korean_Umbrath", "KO"},
    {"Voice_Prompt_Russian_Duplex_BT", "RU"},
    {"Voice_Prompt_Russian_Hestrel", "RU"},
    {"Voice_Prompt_Russian_Lomvast", "RU"},
    {"Voice_Prompt_Spanish_Duplex_BT", "ES"},
    {"Voice_Prompt_Spanish_Hestrel", "ES"},
    {"Voice_Prompt_Spanish_Lomvast", "ES"},
    {"Voice_Prompt_Spanish_Umbrath", "ES"},
}};

// One camera preset entry: the value a camera setting takes for one value of the preset.
// A value with an underscore holds two signed numbers separated by "_", of which the
// preset expansion picks one.
struct camera_preset_row_t {
    std::string_view preset_key;
    std::string_view feature_key;
    std::string_view preset_value_key;
    std::string_view feature_value;
};

inline constexpr std::array<camera_preset_row_t, 14> CameraPresetTable{{
    {"Anti_Redness_Irvonne", "Redgain_Tuning_Irvonne", "Anti_Redness_Disabled_Irvonne", "0_2"},
    {"Anti_Redness_Irvonne", "Redgain_Tuning_Irvonne", "Anti_Redness_Enabled_Irvonne", "1_-1"},
    {"Preset_Light_Irvonne", "Exposure_Compensation_Irvonne", "Preset_Light_Dark_Irvonne", "-6"},
    {"Preset_Light_Irvonne", "Exposure_Compensation_Irvonne", "Preset_Light_Default_Irvonne", "0"},
    {"Preset_Light_Irvonne", "Exposure_Compensation_Irvonne", "Preset_Light_Light_Irvonne", "6"},
    {"Preset_Temperature_Irvonne", "Bluegain_Tuning_Irvonne", "Preset_Temperature_Cold_Irvonne", "2"},
    {"Preset_Temperature_Irvonne", "Bluegain_Tuning_Irvonne", "Preset_Temperature_Default_Irvonne", "0"},
    {"Preset_Temperature_Irvonne", "Bluegain_Tuning_Irvonne", "Preset_Temperature_Warm_Irvonne", "-1"},
    {"Preset_Temperature_Irvonne", "Redgain_Tuning_Irvonne", "Preset_Temperature_Cold_Irvonne", "0_-1"},
    {"Preset_Temperature_Irvonne", "Redgain_Tuning_Irvonne", "Preset_Temperature_Default_Irvonne", "0_-1"},
    {"Preset_Temperature_Irvonne", "Redgain_Tuning_Irvonne", "Preset_Temperature_Warm_Irvonne", "2_1"},
    {"Preset_Zoom_Irvonne", "Zoom_Absolute_Irvonne", "Preset_Zoom_Closeupview_Irvonne", "13010"},
    {"Preset_Zoom_Irvonne", "Zoom_Absolute_Irvonne", "Preset_Zoom_Defaultview_Irvonne", "6505"},
    {"Preset_Zoom_Irvonne", "Zoom_Absolute_Irvonne", "Preset_Zoom_Wideview_Irvonne", "0"},
}};

namespace detail {

constexpr bool groups_ascending() {
    const auto duplex = [](const duplex_action_row_t& a, const duplex_action_row_t& b) {
        return std::tie(a.setting_key, a.value_key) < std::tie(b.setting_key, b.value_key);
    };
    const auto warning = [](const battery_low_warning_row_t& a, const battery_low_warning_row_t& b) {
        return a.setting_key < b.setting_key;
    };
    const auto language = [](const value_language_row_t& a, const value_language_row_t& b) {
        return a.value_key < b.value_key;
    };
    const auto preset = [](const camera_preset_row_t& a, const camera_preset_row_t& b) {
        return std::tie(a.preset_key, a.feature_key, a.preset_value_key) <
               std::tie(b.preset_key, b.feature_key, b.preset_value_key);
    };
    return std::is_sorted(DuplexActionValues.begin(), DuplexActionValues.end(), duplex) &&
           std::is_sorted(BatteryLowWarningKeys.begin(), BatteryLowWarningKeys.end(), warning) &&
           std::is_sorted(VoicePromptValueLanguages.begin(), VoicePromptValueLanguages.end(), language) &&
           std::is_sorted(CameraPresetTable.begin(), CameraPresetTable.end(), preset);
}

}  // namespace detail

static_assert(detail::groups_ascending());

constexpr bool is_action_setting_key(std::string_view setting_key) {
    return std::find(ActionSettingKeys.begin(), ActionSettingKeys.end(), setting_key) !=
           ActionSettingKeys.end();
}

constexpr bool is_duplex_action_key(std::string_view setting_key) {
    return std::any_of(DuplexActionValues.begin(), DuplexActionValues.end(),
                       [&](const auto& row) { return row.setting_key == setting_key; });
}

// The number of a button-lock value key; none when the setting or the value key is not
// listed.
constexpr std::optional<std::int32_t> duplex_action_number(std::string_view setting_key,
                                                           std::string_view value_key) {
    for (const auto& row : DuplexActionValues) {
        if (row.setting_key == setting_key && row.value_key == value_key) {
            return row.number;
        }
    }
    return std::nullopt;
}

// The value key that stands for a number of a button-lock setting; empty when none.
constexpr std::string_view duplex_action_value_key(std::string_view setting_key, std::int32_t number) {
    for (const auto& row : DuplexActionValues) {
        if (row.setting_key == setting_key && row.number == number) {
            return row.value_key;
        }
    }
    return {};
}

// The language code of a voice-prompt value key; empty when the key is not listed.
constexpr std::string_view voice_prompt_value_language(std::string_view value_key) {
    for (const auto& row : VoicePromptValueLanguages) {
        if (row.value_key == value_key) {
            return row.language_code;
        }
    }
    return {};
}

constexpr bool is_camera_preset(std::string_view preset_key) {
    return std::any_of(CameraPresetTable.begin(), CameraPresetTable.end(),
                       [&](const auto& row) { return row.preset_key == preset_key; });
}

// The value a camera setting takes for one value of a preset; none when the preset does
// not set that feature or does not list that value.
constexpr std::optional<std::string_view> camera_preset_value(std::string_view preset_key,
                                                              std::string_view feature_key,
                                                              std::string_view preset_value_key) {
    for (const auto& row : CameraPresetTable) {
        if (row.preset_key == preset_key && row.feature_key == feature_key &&
            row.preset_value_key == preset_value_key) {
            return row.feature_value;
        }
    }
    return std::nullopt;
}

// The camera settings a preset sets, each once, in key order.
inline std::vector<std::string_view> camera_preset_features(std::string_view preset_key) {
    std::vector<std::string_view> features;
    for (const auto& row : CameraPresetTable) {
        if (row.preset_key == preset_key &&
            (features.empty() || features.back() != row.feature_key)) {
            features.push_back(row.feature_key);
        }
    }
    return features;
}

// The presets that set a camera setting, each once, in key order.
inline std::vector<std::string_view> camera_presets_with_feature(std::string_view feature_key) {
    std::vector<std::string_view> presets;
    for (const auto& row : CameraPresetTable) {
        if (row.feature_key == feature_key && (presets.empty() || presets.back() != row.preset_key)) {
            presets.push_back(row.preset_key);
        }
    }
    return presets;
}

}  // namespace ulvor::ulvorlink
