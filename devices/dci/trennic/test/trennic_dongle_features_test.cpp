#include "dci/trennic/trennic_dongle_features.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

using F = device_feature_e;

device_versions_t dongle(std::uint16_t pid, std::optional<FirmwareVersion> second = std::nullopt) {
    return {pid, std::nullopt, std::move(second)};
}

TEST(TrennicDongleFeatures, TableAndRecord) {
    ASSERT_EQ(trennic_dongle_feature_table().size(), 4u);
    const auto& usage = trennic_dongle_usage_mode_feature().description;
    EXPECT_EQ(usage.feature, F::UsageMode);
    EXPECT_EQ(usage.properties.lock_mode, 2);
    EXPECT_EQ(usage.properties.reboot_mode, 2);
    EXPECT_EQ(usage.properties.control_type, feature_control_type_e::Unsupported);
    EXPECT_EQ(usage.properties.category, device_feature_category_e::Internal);
    EXPECT_EQ(trennic_dongle_feature_table()[0].min_version->to_string(), "1.0.126");
}

TEST(TrennicDongleFeatures, SecondVersionDecides) {
    const auto& table = trennic_dongle_feature_table();
    EXPECT_EQ(find_feature(table, dongle(0x008E, FirmwareVersion::trennic(1, 0, 125)), F::UsageMode).result,
              result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(find_feature(table, dongle(0x008E, FirmwareVersion::trennic(1, 0, 126)), F::UsageMode).result,
              result_e::Success);
    EXPECT_EQ(find_feature(table, dongle(0x008E), F::UsageMode).result, result_e::Success);
    EXPECT_EQ(find_feature(table, dongle(0x0382, FirmwareVersion::trennic(0, 0, 1)), F::UsageMode).result,
              result_e::Success);
    EXPECT_EQ(find_feature(table, dongle(0x0189, FirmwareVersion::trennic(1, 0, 285)), F::UsageMode).result,
              result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(find_feature(table, dongle(0x0040), F::UsageMode).result, result_e::FeatureUnsupported);
}

class lock_only : public ITrennicDongleFeatureOperations {
public:
    void bind(trennic_dongle_feature_t& record) const override {
        record.set_lock_mode = [](ITrennicPelnarparser&, trennic_slave_e, trennic_dongle_feature_t::lock_mode_e) {
            return result_e::Success;
        };
    }
};

TEST(TrennicDongleFeatures, BindingFillsTheOperations) {
    const auto bound = bind_trennic_dongle_feature_table(lock_only{});
    for (const auto& row : bound) {
        EXPECT_TRUE(row.features.at(0).set_lock_mode);
        EXPECT_FALSE(row.features.at(0).get_setting);
    }
    EXPECT_FALSE(trennic_dongle_usage_mode_feature().set_lock_mode);
}

}  // namespace
}  // namespace ulvor::dci
