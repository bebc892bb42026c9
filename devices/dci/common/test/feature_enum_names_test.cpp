/*
 * Checks the larger name tables for features, setting values, video features and Zoltrik errors,
 * comparing each source list with the lookup table. Other tests pin single rows and gaps in the
 * numbering. Two more check how the numbers are built: a feature id keeps its low four bits free,
 * and a setting value is the id of its feature plus a number in those bits. A new id or value has
 * to fit that scheme.
 */
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "dci/common/device_feature.h"
#include "dci/common/feature_value.h"
#include "dci/common/video_feature.h"
#include "dci/common/zoltrik_errors.h"

namespace ulvor::dci {
namespace {

// Every listed name is in the table once, and every name and value map to each other.
template <typename E, std::size_t N>
void expect_complete(const enum_name_entry<E> (&list)[N], std::size_t expected_names) {
    // `N` is the length of the list, deduced from the array. Checking it and the table size
    // against the same count shows that no entry was dropped, as would happen if two names shared
    // a value.
    EXPECT_EQ(N, expected_names) << enum_names<E>::type_name;
    const auto& table = enum_names<E>::table();
    EXPECT_EQ(table.size(), expected_names) << enum_names<E>::type_name;
    // Walks the list rather than the table, so an entry that never reached the table shows up
    // here.
    for (const auto& entry : list) {
        EXPECT_EQ(to_string(entry.value), entry.name);
        EXPECT_EQ(from_string<E>(entry.name), entry.value) << entry.name;
    }
}

TEST(FeatureEnumNames, TablesAreCompleteBothWays) {
    expect_complete(device_feature_e_names, 146);
    expect_complete(feature_value_e_names, 257);
    expect_complete(video_feature_e_names, 46);
    expect_complete(zoltrik_errors_e_names, 33);
}

// 0 has a name of its own, "Undefined", so a zero-initialised feature doesn't print as an unknown
// value.
TEST(FeatureEnumNames, FeatureIdsEdgeRows) {
    EXPECT_EQ(to_string(static_cast<device_feature_e>(0x0330)), "(unknown value 816/0x330)");
    EXPECT_EQ(to_string(static_cast<device_feature_e>(0x3001)), "AutoExposureMode");
    EXPECT_EQ(to_string(static_cast<device_feature_e>(0x100000)), "Reboot");
    EXPECT_EQ(to_string(static_cast<device_feature_e>(0)), "Undefined");
    EXPECT_EQ(fmt::format("{:#x}", device_feature_e::PanAbsolute), "0x3240");
    EXPECT_EQ(fmt::format("{}", device_feature_e::PanAbsolute), "PanAbsolute");
}

// Every id but the six camera exposure and zoom ids and Reboot is a multiple of 0x10.
TEST(FeatureEnumNames, FeatureIdsLeaveTheLowBitsToTheirValues) {
    int exceptions = 0;
    for (const auto& entry : device_feature_e_names) {
        // Tests the low four bits: 0x3001 gives 1 and is counted, while 0x3240 and 0x100000 give 0
        // and are not.
        if ((static_cast<std::int32_t>(entry.value) & 0xF) != 0) {
            ++exceptions;
            EXPECT_GE(static_cast<std::int32_t>(entry.value), 0x3001);
            EXPECT_LE(static_cast<std::int32_t>(entry.value), 0x3006);
        }
    }
    // Six distinct ids within 0x3001 to 0x3006 mean that each number in that range is taken.
    EXPECT_EQ(exceptions, 6);
}

// Named and unnamed values lie side by side: 7 and 8 have names, 5, 6 and 9 don't. 0xB009 and
// 45065 are the same number in two notations. "RingtoneOFF" (0x0581) and "RingtoneOff" (0x0841)
// differ only in case, so a lookup that ignored case would mix them up.
TEST(FeatureEnumNames, SettingValuesEdgeRows) {
    struct row_t {
        std::int32_t value;
        std::string name;
    };
    const row_t rows[] = {
        {5, "(unknown value 5/0x5)"},
        {6, "(unknown value 6/0x6)"},
        {0x0805, "AutoLink"},
        {0x023F, "LEDColorOff"},
        {0x8251, "BluetoothRoleSwitchAuto"},
        {0x8252, "BluetoothRoleSwitchNever"},
        {0x8253, "BluetoothRoleSwitchAlways"},
        {0x0104, "(unknown value 260/0x104)"},
        {0x0581, "RingtoneOFF"},
        {0x0841, "RingtoneOff"},
        {0x08D1, "BusylightIncommingMessage"},
        {0x0701, "YkushPortOn"},
        {0xB009, "ProgrammableActionTeamsLongPress"},
        {45065, "ProgrammableActionTeamsLongPress"},
        {7, "SliderSetting"},
        {8, "FeatureUnavailable"},
        {9, "(unknown value 9/0x9)"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(to_string(static_cast<feature_value_e>(r.value)), r.name) << r.value;
    }
    EXPECT_EQ(fmt::format("{} ({:#06x})", feature_value_e::AudioModeHeadset, feature_value_e::AudioModeHeadset),
              "AudioModeHeadset (0x0101)");
}

// A value belongs to its feature: the feature's id plus 1 to 15.
TEST(FeatureEnumNames, SettingValuesSitUnderANamedFeature) {
    for (const auto& entry : feature_value_e_names) {
        const auto value = static_cast<std::int32_t>(entry.value);
        // Small values such as 7 and 8 would mask down to 0, "Undefined", so they belong to no
        // particular feature and are left out.
        if (value < 16) {
            continue;
        }
        device_feature_e feature{};
        // Clears the low four bits to get the feature: 0x8251 becomes 0x8250. If that id had no
        // name, `to_string` would give its placeholder, which is not in the table, and the lookup
        // would return false.
        EXPECT_TRUE(try_from_string(to_string(static_cast<device_feature_e>(value & ~0xF)), feature))
            << entry.name;
        // Zero low bits would make the value equal to the feature id itself.
        EXPECT_NE(value & 0xF, 0) << entry.name;
    }
}

// The error codes have gaps: 0xFBE0 lies between the named 0xFBDB and 0xFBFF but has no name, so a
// range check can't replace the lookup. 0xFFFF is a real error here, not a marker for "none".
TEST(FeatureEnumNames, VideoAndZoltrikEdgeRows) {
    EXPECT_EQ(to_string(static_cast<video_feature_e>(39)), "IntelligentFraming");
    EXPECT_EQ(to_string(static_cast<video_feature_e>(46)), "(unknown value 46/0x2e)");
    EXPECT_EQ(to_string(static_cast<zoltrik_errors_e>(0xFBE0)), "(unknown value 64480/0xfbe0)");
    EXPECT_EQ(to_string(static_cast<zoltrik_errors_e>(0xFBFF)), "GenericFailure");
    EXPECT_EQ(to_string(static_cast<zoltrik_errors_e>(0xFFFF)), "I2cReadError");
    EXPECT_EQ(to_string(static_cast<zoltrik_errors_e>(0xFBDB)), "InvalidStringDescriptor");
}

}  // namespace
}  // namespace ulvor::dci
