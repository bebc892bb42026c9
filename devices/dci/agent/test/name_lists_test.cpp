/*
 * Checks the small constant lists that turn enum values and numbers into the agent's texts and
 * codes, together with their lookup functions. Much of the weight is on misses, because the
 * lookups answer them differently: with a fallback text, an empty text, an empty pair, an Unknown
 * or Undefined value, or an exception. The voice-prompt tests also hold several lists against one
 * another, as language code, component type, feature value and file nodes describe the same eight
 * languages. The last test parses the default battery text as JSON.
 */
#include "dci/agent/name_lists.h"

#include <set>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ulvor::ulvorlink {
namespace {

// Pins the row counts, so a row added or dropped by accident shows up here. The lists that belong
// together have equal counts: 7 connection names and classes, 8 voice-prompt languages, values and
// component types.
TEST(NameLists, HoldEveryRow) {
    EXPECT_EQ(DeviceFamilyNames.size(), 8u);
    EXPECT_EQ(DeviceStateNames.size(), 11u);
    EXPECT_EQ(HeadsetStateNames.size(), 6u);
    EXPECT_EQ(DeviceStatusNames.size(), 5u);
    EXPECT_EQ(MuteStateNames.size(), 2u);
    EXPECT_EQ(BatteryDeviceTypeNames.size(), 4u);
    EXPECT_EQ(ConnectionTypeNames.size(), 7u);
    EXPECT_EQ(ConnectionTypeClasses.size(), 7u);
    EXPECT_EQ(VoicePromptLanguageTypes.size(), 8u);
    EXPECT_EQ(VoicePromptLanguageValues.size(), 8u);
    EXPECT_EQ(VoicePromptComponentTypes.size(), 8u);
    EXPECT_EQ(FWFilesTable.size(), 33u);
}

// Ykush and Nxp are real enumerators without a name of their own, and they get the same fallback
// text as a number such as 250.
TEST(NameLists, FamiliesWithoutARowAreUnknown) {
    EXPECT_EQ(device_family_name(device_family_e::Ykush), "DeviceFamily_Unknown");
    EXPECT_EQ(device_family_name(device_family_e::Nxp), "DeviceFamily_Unknown");
    EXPECT_EQ(device_family_name(device_family_e::Rtx), "DeviceFamily_Rtx");
    EXPECT_EQ(device_family_name(static_cast<device_family_e>(250)), "DeviceFamily_Unknown");
}

// The two lookups are separate lists: Maintenance has no text as a device state, yet headset state
// 2 is "Maintenance". A state without a name gives an empty text here, not an unknown text as for
// families.
TEST(NameLists, StateNamesDifferBetweenDeviceAndHeadset) {
    EXPECT_EQ(device_state_name(device_state_e::Maintenance), "");
    EXPECT_EQ(device_state_name(device_state_e::FwIncompatibleWithWeb), "");
    EXPECT_EQ(device_state_name(device_state_e::LimitedFunctionality), "Limited");
    EXPECT_EQ(device_state_name(device_state_e::Busy), "Busy");
    EXPECT_EQ(headset_state_name(2), "Maintenance");
    EXPECT_EQ(headset_state_name(4), "Busy");
    EXPECT_EQ(headset_state_name(6), "");
}

TEST(NameLists, StatusAndMutePairs) {
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(device_status_name(device_status_e::InACall), (coded_text_t{1, "In a call"}));
    EXPECT_EQ(device_status_name(device_status_e::Unknown), (coded_text_t{6, "Unknown"}));
    EXPECT_EQ(device_status_name(device_status_e::PlayingMusic), (coded_text_t{2, "Playing Music"}));
    EXPECT_EQ(device_status_name(static_cast<device_status_e>(5)), (coded_text_t{0, ""}));
    EXPECT_EQ(device_status_name(static_cast<device_status_e>(-1)), (coded_text_t{0, ""}));
    // The code in the pair is not the state passed in: state 1 gives code 0 and state 2 gives code
    // 1. A miss also has code 0, so MUTED and an unknown state differ in the text alone.
    EXPECT_EQ(mute_state_name(1), (coded_text_t{0, "MUTED"}));
    EXPECT_EQ(mute_state_name(2), (coded_text_t{1, "UNMUTED"}));
    EXPECT_EQ(mute_state_name(0), (coded_text_t{0, ""}));
}

// An unlisted type gives the default device's name, the same text that the default battery info
// carries, and not an empty string.
TEST(NameLists, BatteryTypesFallBackToTheDefaultDevice) {
    EXPECT_EQ(battery_device_type_name(battery_status_t::device_type_e::ChargingCase), "CHARGINGCASE");
    EXPECT_EQ(battery_device_type_name(static_cast<battery_status_t::device_type_e>(7)), "DEFAULTDEVICE");
}

TEST(NameLists, ConnectionClassesAndNames) {
    struct row_t {
        device_connection_e connection;
        std::int32_t cls;
        std::string_view name;
    };
    // Several connections share a class: both direct Bluetooth kinds are 3, while the dongle, DECT
    // and the analog jack are 2. Unknown has a row of its own with class 4, so it does not count
    // as a miss.
    const row_t rows[] = {
        {device_connection_e::Unknown, 4, "Unknown"},
        {device_connection_e::USB, 1, "USB"},
        {device_connection_e::BluetoothViaDongle, 2, "Dongle"},
        {device_connection_e::BluetoothClassic, 3, "Bluetooth Classic"},
        {device_connection_e::BluetoothLowEnergy, 3, "Bluetooth Low Energy"},
        {device_connection_e::DECT, 2, "Dect"},
        {device_connection_e::AnalogJack, 2, "Analog Jack"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(connection_type_class(r.connection), r.cls);
        EXPECT_EQ(connection_type_name(r.connection), r.name);
    }
    // Unlike the other lookups here, these two throw for a number without a row, so a caller that
    // passes on a raw number has to be ready for the exception.
    EXPECT_THROW(connection_type_class(static_cast<device_connection_e>(7)), std::out_of_range);
    EXPECT_THROW(connection_type_name(static_cast<device_connection_e>(7)), std::out_of_range);
}

// One language has three forms: a two-letter code, a component type and a feature value. The
// lookups must lead from one form to the next and back, so a new language has to go into each
// list.
TEST(NameLists, VoicePromptLanguageFormsAgree) {
    struct row_t {
        std::string_view code;
        component_type_e type;
        feature_value_e value;
    };
    const row_t rows[] = {
        {"EN", component_type_e::VP_English, feature_value_e::EnglishLanguage},
        {"DE", component_type_e::VP_German, feature_value_e::GermanLanguage},
        {"FR", component_type_e::VP_French, feature_value_e::FrenchLanguage},
        {"ES", component_type_e::VP_Spanish, feature_value_e::SpanishLanguage},
        {"ZH", component_type_e::VP_Chinese, feature_value_e::ChineseLanguage},
        {"JA", component_type_e::VP_Japanese, feature_value_e::JapaneseLanguage},
        {"RU", component_type_e::VP_Russian, feature_value_e::RussianLanguage},
        {"KO", component_type_e::VP_Korean, feature_value_e::KoreanLanguage},
    };
    // For "DE" this goes from the code to VP_German and back, then from GermanLanguage to the code
    // and back.
    for (const auto& r : rows) {
        EXPECT_EQ(voice_prompt_component_type(r.code), r.type);
        EXPECT_EQ(voice_prompt_language_code(r.type), r.code);
        EXPECT_EQ(voice_prompt_language_of_value(r.value), r.code);
        EXPECT_EQ(voice_prompt_value_of_language(r.code), r.value);
        EXPECT_TRUE(is_voice_prompt_component_type(r.type));
    }
    // Each lookup marks a miss in the terms of its own result: Unknown, an empty code or
    // Undefined. The "en" case shows that codes are matched with their case.
    EXPECT_EQ(voice_prompt_component_type("en"), component_type_e::Unknown);
    EXPECT_EQ(voice_prompt_language_code(component_type_e::Ringtone), "");
    EXPECT_EQ(voice_prompt_language_of_value(feature_value_e::AudioLimiterEU), "");
    EXPECT_EQ(voice_prompt_value_of_language("XX"), feature_value_e::Undefined);
    EXPECT_FALSE(is_voice_prompt_component_type(component_type_e::Firmware));
}

// The order is alphabetical by the language's English name and not by its code: Chinese comes
// first although its code is ZH. Comparing vectors makes a change of order fail, which a set would
// hide.
TEST(NameLists, VoicePromptComponentTypesKeepTheirOrder) {
    const std::vector<component_type_e> expected{
        component_type_e::VP_Chinese, component_type_e::VP_English, component_type_e::VP_French,
        component_type_e::VP_German,  component_type_e::VP_Japanese, component_type_e::VP_Korean,
        component_type_e::VP_Russian, component_type_e::VP_Spanish};
    EXPECT_EQ(std::vector<component_type_e>(VoicePromptComponentTypes.begin(), VoicePromptComponentTypes.end()),
              expected);
}

// A component type can have several description nodes, and their order is part of the result: for
// this headset the node with its own name comes first and the general FWFile last.
TEST(NameLists, FirmwareFileNodesInTheirOrder) {
    const auto kreva = fw_file_nodes(component_type_e::HeadsetKrevaFirmware);
    // This has to be an ASSERT, which ends the test on a wrong size; the indexed reads below would
    // otherwise go past the end of a shorter list.
    ASSERT_EQ(kreva.size(), 3u);
    EXPECT_EQ(kreva[0].value, (description_node_t{"FWFiles", "KREVA"}));
    EXPECT_EQ(kreva[1].value, (description_node_t{"FWFiles", "HeadsetFWFile"}));
    EXPECT_EQ(kreva[2].value, (description_node_t{"FWFiles", "FWFile"}));
    // A type without file nodes gives an empty range and no exception, so callers can loop over
    // the result directly.
    EXPECT_TRUE(fw_file_nodes(component_type_e::Ringtone).empty());
    EXPECT_TRUE(fw_file_nodes(component_type_e::Unknown).empty());

    // A voice prompt has two nodes, and both use the language code as the sub node.
    const auto korean = fw_file_nodes(component_type_e::VP_Korean);
    ASSERT_EQ(korean.size(), 2u);
    EXPECT_EQ(korean[0].value, (description_node_t{"VoicePrompts", "KO"}));
    EXPECT_EQ(korean[1].value, (description_node_t{"VPFileName", "KO"}));
    EXPECT_EQ(fw_file_nodes(component_type_e::Firmware).size(), 3u);
    EXPECT_EQ(fw_file_nodes(component_type_e::BaseStationFirmware).size(), 2u);
}

// Ties the file table to the language list: whichever node a voice-prompt type has, its sub node
// must be that type's code. A type with no rows at all would pass unnoticed, as the inner loop
// would not run.
TEST(NameLists, VoicePromptNodesUseTheTypesLanguageCode) {
    for (const auto type : VoicePromptComponentTypes) {
        for (const auto& row : fw_file_nodes(type)) {
            EXPECT_EQ(row.value.sub_node, voice_prompt_language_code(type));
        }
    }
}

TEST(NameLists, DefaultBatteryInfoIsOneElementInMemberOrder) {
    // The ordered form keeps members as the text has them. Plain nlohmann::json sorts them by key,
    // and as the expected order is also alphabetical, the check would then pass for any order in
    // the text.
    const auto value = nlohmann::ordered_json::parse(default_battery_info_text());
    ASSERT_TRUE(value.is_array());
    ASSERT_EQ(value.size(), 1u);
    const auto& element = value[0];
    std::vector<std::string> members;
    for (const auto& [key, member] : element.items()) {
        members.push_back(key);
    }
    EXPECT_EQ(members, (std::vector<std::string>{"Battery_Percentage", "Battery_Status", "Charging_Status",
                                                 "Device_Type"}));
    // The percentage is a JSON string, so comparing with the number 255 would fail. It lies
    // outside 0 to 100 and goes with the status for a battery that is not present.
    EXPECT_EQ(element["Battery_Percentage"], "255");
    EXPECT_EQ(element["Battery_Status"], "Battery_Status_Not_Present");
    EXPECT_EQ(element["Charging_Status"], "Charging_Status_NA");
    EXPECT_EQ(element["Device_Type"], "DEFAULTDEVICE");
}

}  // namespace
}  // namespace ulvor::ulvorlink
