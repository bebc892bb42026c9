/*
 * Checks the constant setting tables and the functions that search them, by row counts and by
 * sample lookups that hit and miss. Button locks are tried from value key to number and back, and
 * camera presets from preset to settings and from setting to presets. The voice-prompt language
 * table is also held against the separate feature value table, so the two have to be changed
 * together.
 */
#include "dci/agent/setting_groups.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dci/agent/feature_key_tables.h"

namespace ulvor::ulvorlink {
namespace {

TEST(SettingGroups, HoldEveryRow) {
    EXPECT_EQ(ActionSettingKeys.size(), 22u);
    // The action keys are not sorted and stand outside the header's compile-time order check. The
    // set shows that none is listed twice.
    EXPECT_EQ(std::set<std::string_view>(ActionSettingKeys.begin(), ActionSettingKeys.end()).size(), 22u);
    EXPECT_EQ(DuplexActionValues.size(), 4u);
    EXPECT_EQ(BatteryLowWarningKeys.size(), 2u);
    EXPECT_EQ(VoicePromptValueLanguages.size(), 40u);
    EXPECT_EQ(CameraPresetTable.size(), 14u);
}

// The button-lock key is refused because it lives in a different table, and the lower-case key
// because matching is exact.
TEST(SettingGroups, ActionKeysAreMembersOnly) {
    EXPECT_TRUE(is_action_setting_key("Clear_Paired_List_Lomvast"));
    EXPECT_TRUE(is_action_setting_key("Battery_Low_Warning_Valtrek"));
    EXPECT_FALSE(is_action_setting_key("Clear_Pairing_MMI_Duplex_BT"));
    EXPECT_FALSE(is_action_setting_key("clear_paired_list_lomvast"));
}

TEST(SettingGroups, DuplexActionsBothWays) {
    EXPECT_TRUE(is_duplex_action_key("Clear_Pairing_MMI_Duplex_BT"));
    EXPECT_FALSE(is_duplex_action_key("Clear_Paired_List_Lomvast"));
    // The result is an optional, and an empty one never equals a number, so these lines also check
    // that the key was found. That keeps a real 0 apart from a miss.
    EXPECT_EQ(duplex_action_number("Factory_Reset_Duplex_BT", "Factory_Reset_Enabled_Duplex_BT"), 1);
    EXPECT_EQ(duplex_action_number("Factory_Reset_Duplex_BT", "Factory_Reset_Disabled_Duplex_BT"), 0);
    // This value key is listed, but under the other setting. Setting and value must match in the
    // same row, so the answer is none and not 1.
    EXPECT_EQ(duplex_action_number("Factory_Reset_Duplex_BT", "Clear_Pairing_MMI_Enabled_Duplex_BT"),
              std::nullopt);
    EXPECT_EQ(duplex_action_value_key("Clear_Pairing_MMI_Duplex_BT", 0), "Clear_Pairing_MMI_Disabled_Duplex_BT");
    EXPECT_EQ(duplex_action_value_key("Clear_Pairing_MMI_Duplex_BT", 1), "Clear_Pairing_MMI_Enabled_Duplex_BT");
    // The way back compares the exact number: 2 is not taken for the enabled value just because it
    // is not 0.
    EXPECT_EQ(duplex_action_value_key("Clear_Pairing_MMI_Duplex_BT", 2), "");
}

// Rows are read by index, which relies on the table being sorted by setting key. A new warning
// that sorts before one of these moves it to another index.
TEST(SettingGroups, BatteryLowWarningsSwitchOnByTheirValue) {
    EXPECT_EQ(BatteryLowWarningKeys[0].setting_key, "Battery_Low_Warning_Trennic_Headset");
    EXPECT_EQ(BatteryLowWarningKeys[0].on_value_key, "Battery_Low_Warning_On_Trennic_Headset");
    EXPECT_EQ(BatteryLowWarningKeys[1].setting_key, "Battery_Low_Warning_Valtrek");
    EXPECT_EQ(BatteryLowWarningKeys[1].on_value_key, "Battery_Low_Warning_On_Valtrek");
}

TEST(SettingGroups, VoicePromptValueKeysGiveTheirLanguage) {
    EXPECT_EQ(voice_prompt_value_language("Voice_Prompt_Korean_Umbrath"), "KO");
    EXPECT_EQ(voice_prompt_value_language("Voice_Prompt_Japanese_Umbrath"), "JA");
    // The list has no Russian row for this key ending and no Spanish one for the next. The lookup
    // returns an empty code and does not fall back to the same language under another ending.
    EXPECT_EQ(voice_prompt_value_language("Voice_Prompt_Russian_Umbrath"), "");
    EXPECT_EQ(voice_prompt_value_language("Voice_Prompt_Spanish_Yervan"), "");
    EXPECT_EQ(voice_prompt_value_language("Voice_Prompt_Russian_Duplex_BT"), "RU");
}

// The same 40 keys are the value keys of the language values 0x0301 to 0x0308.
TEST(SettingGroups, VoicePromptValueKeysAreTheLanguageValueKeys) {
    std::set<std::string_view> language_keys;
    for (const auto& row : FeatureValueKeyTable) {
        if (row.code >= 0x0301 && row.code <= 0x0308) {
            language_keys.insert(row.key);
        }
    }
    std::set<std::string_view> listed;
    for (const auto& row : VoicePromptValueLanguages) {
        listed.insert(row.value_key);
        // The string holds the codes in the order of the language values, two letters each, so the
        // position halved is the offset from 0x0301. For a German key the value is 0x0302, offset
        // 1, and "DE" stands at position 2, which halves to 1. A new language has to be added at
        // the end of the string in value order.
        EXPECT_EQ(value_code_of_key(row.value_key) - 0x0301,
                  std::string_view("ENDEFRESZHJARUKO").find(row.language_code) / 2)
            << row.value_key;
    }
    // Comparing the sets works both ways: it fails for a language key missing from the list as
    // well as for a listed key without a language value.
    EXPECT_EQ(listed, language_keys);
}

TEST(SettingGroups, CameraPresetsExpand) {
    EXPECT_TRUE(is_camera_preset("Preset_Zoom_Irvonne"));
    EXPECT_FALSE(is_camera_preset("Zoom_Absolute_Irvonne"));
    // This preset has six rows, three for each setting. The helper compares a row only with the
    // last key it added, so it relies on the sort order keeping equal keys together.
    EXPECT_EQ(camera_preset_features("Preset_Temperature_Irvonne"),
              (std::vector<std::string_view>{"Bluegain_Tuning_Irvonne", "Redgain_Tuning_Irvonne"}));
    // The lookup hands back the raw pair "2_1"; picking one of the two numbers is left to the
    // caller.
    EXPECT_EQ(camera_preset_value("Preset_Temperature_Irvonne", "Redgain_Tuning_Irvonne",
                                  "Preset_Temperature_Warm_Irvonne"),
              "2_1");
    EXPECT_EQ(camera_preset_value("Preset_Temperature_Irvonne", "Bluegain_Tuning_Irvonne",
                                  "Preset_Temperature_Warm_Irvonne"),
              "-1");
    EXPECT_EQ(camera_preset_features("Anti_Redness_Irvonne"),
              (std::vector<std::string_view>{"Redgain_Tuning_Irvonne"}));
    EXPECT_EQ(camera_preset_value("Anti_Redness_Irvonne", "Redgain_Tuning_Irvonne", "Anti_Redness_Enabled_Irvonne"),
              "1_-1");
    EXPECT_EQ(camera_preset_value("Preset_Zoom_Irvonne", "Zoom_Absolute_Irvonne", "Preset_Zoom_Defaultview_Irvonne"),
              "6505");
    // The value key exists but belongs to the zoom preset. Preset, setting and value must meet in
    // one row, so the result is none.
    EXPECT_EQ(camera_preset_value("Preset_Light_Irvonne", "Exposure_Compensation_Irvonne", "Preset_Zoom_Wideview_Irvonne"),
              std::nullopt);
    // Two presets set the red gain, so changing one of them can touch a setting the other one also
    // controls. The five matching rows shrink to two names.
    EXPECT_EQ(camera_presets_with_feature("Redgain_Tuning_Irvonne"),
              (std::vector<std::string_view>{"Anti_Redness_Irvonne", "Preset_Temperature_Irvonne"}));
    EXPECT_TRUE(camera_presets_with_feature("Hue_Irvonne").empty());
}

}  // namespace
}  // namespace ulvor::ulvorlink
