#include "dci/trennic/trennic_base_tables.h"

#include <vector>

#include <gtest/gtest.h>

#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci {
namespace {

using F = device_feature_e;
using V = feature_value_e;

class fake_queries : public ITrennicBaseFeatureQueries {
public:
    bool legacy = false;
    bool auto_detect = false;
    int asked = 0;
    bool is_teams_legacy_mode_enabled() override {
        ++asked;
        return legacy;
    }
    bool is_teams_auto_detect_mode_enabled() override {
        ++asked;
        return auto_detect;
    }
};

trennic_base_versions_t base(std::uint16_t pid, FirmwareVersion firmware = {}) {
    return {pid, std::move(firmware), {}};
}

FirmwareVersion fw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return FirmwareVersion::make_rtx_fw(a, b, c);
}

TEST(TrennicBaseTables, HoldEveryRow) {
    EXPECT_EQ(trennic_base_feature_records().size(), 29u);
    ASSERT_EQ(trennic_base_feature_table().size(), 8u);
    EXPECT_EQ(trennic_base_feature_table()[0].features.size(), 19u);
    EXPECT_EQ(trennic_base_feature_table()[4].min_firmware, "2.0.35");
    EXPECT_EQ(trennic_setting_access_table().size(), 24u);
    for (const auto& row : trennic_base_feature_table()) {
        EXPECT_EQ(row.bound_mode, 0);
    }
    // Only the headsets' battery row depends on the protocol version.
    for (std::size_t i = 0; i + 1 < trennic_base_feature_table().size(); ++i) {
        EXPECT_TRUE(trennic_base_feature_table()[i].min_second_version.empty()) << i;
    }
    EXPECT_EQ(trennic_base_feature_table()[7].min_second_version, "2.3.69");
    EXPECT_TRUE(trennic_base_feature_table()[7].min_firmware.empty());
}

struct lookup_case_t {
    trennic_base_versions_t base;
    F feature;
    result_e expected;
};

TEST(TrennicBaseTables, RecordLookups) {
    const lookup_case_t cases[] = {
        {base(0x00B7, fw(2, 2, 30)), F::DeskPhoneMode, result_e::SettingRequiresFwUpdate},
        {base(0x00B7, fw(2, 2, 31)), F::DeskPhoneMode, result_e::Success},
        {base(0x00B7), F::DeskPhoneMode, result_e::Success},
        {base(0x00BB, fw(2, 0, 34)), F::MusicStreamIndication, result_e::FeatureUnsupported},
        {base(0x0054, fw(2, 0, 34)), F::MusicStreamIndication, result_e::Success},
        {base(0x00B7, fw(9, 9, 9)), F::MusicStreamIndication, result_e::FeatureUnsupported},
        {base(0x00CE), F::AutoAnswer, result_e::Success},
        {base(0x00CE), F::BoomArmPlacement, result_e::FeatureUnsupported},
        {{0x00CE, fw(2, 3, 70), FirmwareVersion::trennic(2, 3, 68)}, F::BatteryStatus,
         result_e::SettingRequiresFwUpdate},
        {{0x00CE, fw(1, 0, 0), FirmwareVersion::trennic(2, 3, 69)}, F::BatteryStatus, result_e::Success},
        {base(0x00CE), F::DeskPhoneMode, result_e::FeatureUnsupported},
        {base(0x0054, fw(2, 0, 34)), F::TeamsEnabled, result_e::SettingRequiresFwUpdate},
        {base(0x0054, fw(2, 0, 35)), F::TeamsEnabled, result_e::Success},
        {base(0x0054, fw(2, 0, 35)), F::TeamsMMIMode, result_e::FeatureUnsupported},
        {base(0x0054), F::Sidetone, result_e::FeatureUnsupported},
    };
    for (const auto& c : cases) {
        fake_queries queries;
        EXPECT_EQ(find_trennic_base_feature(c.base, c.feature, queries).result, c.expected)
            << std::hex << c.base.product_id << " " << to_string(c.feature);
    }
}

TEST(TrennicBaseTables, TeamsModesDecideTwoFeatures) {
    fake_queries queries;
    queries.legacy = true;
    EXPECT_EQ(find_trennic_base_feature(base(0x00BB, fw(2, 0, 35)), F::MusicStreamIndication, queries).result,
              result_e::Success);
    queries.auto_detect = true;
    const auto mmi = find_trennic_base_feature(base(0x00B7, fw(2, 0, 35)), F::TeamsMMIMode, queries);
    ASSERT_EQ(mmi.result, result_e::Success);
    EXPECT_EQ(mmi.record->properties.reboot_mode, 0);
    EXPECT_EQ(find_trennic_base_feature(base(0x00B7, fw(2, 0, 34)), F::TeamsMMIMode, queries).result,
              result_e::SettingRequiresFwUpdate);
}

TEST(TrennicBaseTables, RebootAndLockModes) {
    fake_queries queries;
    for (const auto feature : {F::DeskPhoneMode, F::CallAnswering, F::AudioQuality, F::USBPort, F::HIDCommand}) {
        const auto lookup = find_trennic_base_feature(base(0x0054), feature, queries);
        ASSERT_NE(lookup.record, nullptr);
        EXPECT_EQ(lookup.record->properties.reboot_mode, 0) << to_string(feature);
        EXPECT_TRUE(find_trennic_setting_access(feature)->reboots) << to_string(feature);
    }
    const auto range = find_trennic_base_feature(base(0x0054), F::RadioRange, queries);
    EXPECT_EQ(range.record->properties.reboot_mode, 2);
    EXPECT_EQ(range.record->properties.lock_mode, 1);
    EXPECT_FALSE(find_trennic_setting_access(F::RadioRange)->reboots);
    // The access table's reboot flags agree with the records.
    for (const auto& access : trennic_setting_access_table()) {
        for (const auto& record : trennic_base_feature_records()) {
            if (record.feature == access.feature) {
                EXPECT_EQ(access.reboots, record.properties.reboot_mode == 0) << to_string(access.feature);
            }
        }
    }
}

trennic_key_buffer_t key_value(std::initializer_list<unsigned char> bytes) {
    trennic_key_buffer_t buffer{};
    std::size_t i = 0;
    for (const auto b : bytes) {
        buffer[i++] = b;
    }
    return buffer;
}

TEST(TrennicBaseTables, KeyCodecs) {
    struct decode_case_t {
        F feature;
        trennic_key_buffer_t value;
        V expected;
    };
    const decode_case_t decodes[] = {
        {F::RingtoneVolume, key_value({0}), V::RingtoneHigh},
        {F::DeskPhoneMode, key_value({1}), V::Undefined},
        {F::DeskPhoneMode, key_value({8}), V::AutoLink},
        {F::NarrowBand, key_value({7}), V::NarrowbandDisabled},
        {F::USBAutoAudio, key_value({3}), V::USBAutoAudioOFF},
        {F::AutoAnswer, key_value({0x08}), V::AutoAnswerDisabled},
        {F::AutoAnswer, key_value({0x09}), V::AutoAnswerEnabled},
        {F::AutoPowerOff, key_value({0x20, 0x1C}), V::AutoPowerOff2h},
        {F::AutoPowerOff, key_value({0xC0, 0xA8, 0x00, 0x00}), V::AutoPowerOff12h},
        {F::AutoPowerOff, key_value({0x01}), V::Undefined},
        {F::BoomArmPlacement, key_value({0x03, 0x01}), V::BoomArmPlacementLeft},
        {F::BoomArmPlacement, key_value({0x00, 0x01}), V::BoomArmPlacementRight},
        {F::TeamsEnabled, key_value({2}), V::TeamsAutodetectMode},
    };
    for (const auto& d : decodes) {
        EXPECT_EQ(find_trennic_setting_access(d.feature)->decode(d.value), d.expected) << to_string(d.feature);
    }
    struct encode_case_t {
        F feature;
        V value;
        result_e result;
        trennic_key_buffer_t expected;
    };
    const encode_case_t encodes[] = {
        {F::RingtoneVolume, V::RingtoneOff, result_e::Success, key_value({2})},
        {F::AutoAnswer, V::AutoAnswerEnabled, result_e::Success, key_value({9})},
        {F::AutoPowerOff, V::AutoPowerOff6h, result_e::Success, key_value({0x60, 0x54, 0x00, 0x00})},
        {F::MasterReset, V::MasterResetDisabled, result_e::Success, key_value({1})},
        {F::CallOnHold, V::CallOnHoldDisabled, result_e::Success, key_value({0})},
        {F::TeamsEnabled, V::TeamsLegacyMode, result_e::InvalidParameter, key_value({})},
        {F::DeskPhoneMode, V::AudioLimiterAU, result_e::InvalidParameter, key_value({})},
    };
    for (const auto& e : encodes) {
        trennic_key_buffer_t buffer{};
        EXPECT_EQ(find_trennic_setting_access(e.feature)->encode(e.value, buffer), e.result) << to_string(e.feature);
        EXPECT_EQ(buffer, e.expected) << to_string(e.feature);
    }
}

// Each list row writes the byte its decode reads back.
TEST(TrennicBaseTables, EncodeAndDecodeAgree) {
    for (const auto& access : trennic_setting_access_table()) {
        for (const auto& record : trennic_base_feature_records()) {
            if (record.feature != access.feature || access.feature == F::TeamsEnabled) {
                continue;
            }
            for (const auto value : record.values) {
                trennic_key_buffer_t buffer{};
                ASSERT_EQ(access.encode(value, buffer), result_e::Success) << to_string(value);
                EXPECT_EQ(access.decode(buffer), value) << to_string(value);
            }
        }
    }
}

TEST(TrennicBaseTables, AccessRowsAndLockBits) {
    EXPECT_EQ(find_trennic_setting_access(F::Sidetone), nullptr);
    EXPECT_EQ(find_trennic_setting_access(F::AutoPowerOff)->size, 4);
    EXPECT_EQ(find_trennic_setting_access(F::AutoPowerOff)->key, 0x41);
    const std::vector<std::uint8_t> bitmap{0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01};
    EXPECT_TRUE(is_trennic_key_locked(bitmap, 0x21));
    EXPECT_FALSE(is_trennic_key_locked(bitmap, 0x20));
    EXPECT_TRUE(is_trennic_key_locked(bitmap, 0x40));
    EXPECT_FALSE(is_trennic_key_locked(bitmap, 0x48));
}

}  // namespace
}  // namespace ulvor::dci
