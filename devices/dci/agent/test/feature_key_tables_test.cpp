/*
 * Checks the two constant tables that tie text keys to numeric codes, one for features and one for
 * their values, and the lookups built on them. Some tests walk whole tables: row counts, unique
 * keys, codes the shared enums can name, and value codes that lie under a known feature code. The
 * others run fixed cases in both directions. A key gives one code, but a code can have many keys,
 * so the way back also takes the keys on offer and answers with one of those.
 */
#include "dci/agent/feature_key_tables.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dci/common/device_feature.h"
#include "dci/common/feature_value.h"

namespace ulvor::ulvorlink {
namespace {

using dci::device_feature_e;
using dci::feature_value_e;

// Several keys can share a code, and the set folds them into one, so its size is the number of
// distinct codes.
std::set<std::int32_t> codes_of(std::span<const key_row_t> rows) {
    std::set<std::int32_t> codes;
    for (const auto& row : rows) {
        codes.insert(row.code);
    }
    return codes;
}

TEST(FeatureKeyTables, HoldEveryRowAndCode) {
    // The 169 feature keys share 96 codes. Adding or removing a row means changing the row count
    // here, and the code count too when the code is new or was the last of its kind.
    EXPECT_EQ(FeatureKeyTable.size(), 169u);
    EXPECT_EQ(codes_of(FeatureKeyTable).size(), 96u);
    EXPECT_EQ(FeatureValueKeyTable.size(), 335u);
    EXPECT_EQ(codes_of(FeatureValueKeyTable).size(), 203u);
}

// A key standing twice could give two codes, and the lookup by key would depend on row order. The
// insert reports false for the second one.
TEST(FeatureKeyTables, EveryKeyStandsInOneRowOnly) {
    for (const auto table : {std::span<const key_row_t>(FeatureKeyTable),
                              std::span<const key_row_t>(FeatureValueKeyTable)}) {
        std::set<std::string_view> keys;
        for (const auto& row : table) {
            EXPECT_TRUE(keys.insert(row.key).second) << row.key;
        }
    }
}

TEST(FeatureKeyTables, CodesAreNamedFeaturesAndValues) {
    for (const auto& row : FeatureKeyTable) {
        device_feature_e feature{};
        // The code goes to its enum name and back; what counts is that the name parses, as the
        // parsed value is not compared.
        EXPECT_TRUE(dci::try_from_string(dci::to_string(static_cast<device_feature_e>(row.code)), feature))
            << row.key;
    }
    for (const auto& row : FeatureValueKeyTable) {
        feature_value_e value{};
        EXPECT_TRUE(dci::try_from_string(dci::to_string(static_cast<feature_value_e>(row.code)), value))
            << row.key;
    }
}

TEST(FeatureKeyTables, ValueCodesBelongToTheirFeature) {
    const auto features = codes_of(FeatureKeyTable);
    for (const auto& row : FeatureValueKeyTable) {
        // This value is exempt from the rule below that a value code is its feature's code plus an
        // index.
        if (row.code == static_cast<std::int32_t>(feature_value_e::VideoSetting)) {
            continue;
        }
        // The low four bits number the value within its feature, and the rest is the feature's
        // code: 0x0413 is value 3 of feature 0x0410. Index 0 is barred because it would be the
        // feature code itself.
        const auto index = row.code & 0xF;
        EXPECT_GE(index, 1) << row.key;
        EXPECT_TRUE(features.count(row.code & ~0xF)) << row.key;
    }
}

// Each key goes through both lookups, and 0 stands for not found. A feature key must therefore
// give 0 as a value key, and the other way round.
struct key_case_t {
    std::string_view key;
    std::int32_t feature;
    std::int32_t value;
};

TEST(FeatureKeyTables, KeysGiveTheirCodes) {
    // The lower-case row shows that keys compare exactly; an unknown key and an empty one give 0
    // from both lookups.
    const key_case_t cases[] = {
        {"Audio_Limiter_Lomvast", 0x0410, 0},
        {"AU_Limiter_Lomvast", 0, 0x0413},
        {"audio_limiter_lomvast", 0, 0},
        {"Reset_All_Settings_Irvonne", 0x30C0, 0x0003},
        {"Boot_Mode_Lomvast", 0x0100, 0},
        {"Button_Status_Hestrel", 0x8240, 0},
        {"Button_Status_Disabled_Hestrel", 0, 0x8242},
        {"TalkThroughInCallDisabled_Hestrel", 0, 0x8121},
        {"Pan_Absoulte_Video", 0x3240, 0},
        {"Zoom_Factor_8x", 0, 0x3265},
        {"No_Such_Key", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(feature_code_of_key(c.key), c.feature) << c.key;
        EXPECT_EQ(value_code_of_key(c.key), c.value) << c.key;
    }
}

// A code, the keys on offer in their order, and the key the reverse lookup should pick from them.
struct code_case_t {
    std::int32_t code;
    std::vector<std::string> offered;
    std::string expected;
};

TEST(FeatureKeyTables, FeatureCodeGivesTheFirstOfferedKey) {
    // Offered keys that do not carry the code are passed over: for 0x0410 the sidetone key is
    // skipped and the limiter key behind it is taken. No match, or nothing on offer, gives an
    // empty string.
    const code_case_t cases[] = {
        {0x0410, {"Sidetone_Trennic", "Audio_Limiter_Trennic"}, "Audio_Limiter_Trennic"},
        {0x0410, {"Audio_Limiter_Estrovy3", "Audio_Limiter_Valtrek"}, "Audio_Limiter_Valtrek"},
        {0x0410, {"Sidetone_Trennic"}, ""},
        {0x0300, {"Voice_Prompt_Language_Umbrath"}, "Voice_Prompt_Language_Umbrath"},
        {0x0330, {"Audio_Limiter_Trennic"}, ""},
        {0x0410, {}, ""},
    };
    for (const auto& c : cases) {
        // The code is printed in decimal on failure, so 0x0410 shows as 1040.
        EXPECT_EQ(setting_key_of_code(c.code, c.offered), c.expected) << c.code;
    }
}

TEST(FeatureKeyTables, ValueCodeGivesTheFirstOfferedKeyOrNA) {
    // Here a miss gives "NA", where the feature lookup gives an empty string. The code has to
    // match in full: the 2x zoom key answers for 0x3181 but not for its neighbour 0x3182.
    const code_case_t cases[] = {
        {0x0412, {}, "NA"},
        {0x0412, {"EU_US_Limiter_Trennic", "EU_Limiter_DectDongle"}, "EU_Limiter_DectDongle"},
        {0x08C8, {"SOFTPHONE_BUSY"}, "NA"},
        {0x3182, {"Maximum_Zoom_2x_Video"}, "NA"},
        {0x3181, {"Maximum_Zoom_2x_Video"}, "Maximum_Zoom_2x_Video"},
        {0x0003, {"Reset_All_Settings_Irvonne"}, "Reset_All_Settings_Irvonne"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(value_key_of_code(c.code, c.offered), c.expected) << c.code;
    }
}

}  // namespace
}  // namespace ulvor::ulvorlink
