#include "dci/conexant/cxnt_feature_tables.h"

#include <vector>

#include <gtest/gtest.h>

#include "dci/common/product_ids.h"

namespace ulvor::dci {
namespace {

using F = device_feature_e;
using V = feature_value_e;

device_versions_t cxnt_device(std::uint16_t pid, std::optional<FirmwareVersion> fw = std::nullopt) {
    return {pid, std::move(fw), std::nullopt};
}

FirmwareVersion zoltrik(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return FirmwareVersion::cxnt31993(a, b, c, 0);
}

template <typename F_>
std::vector<F> listed(const std::vector<product_support_t<F_>>& table, const device_versions_t& d) {
    std::vector<F> features;
    for (const auto* record : list_features(table, d)) {
        features.push_back(description_of(*record).feature);
    }
    return features;
}

TEST(CxntFeatureTables, HoldEveryRow) {
    EXPECT_EQ(cxnt_limiter_fw_ids().size(), 7u);
    for (const auto id : cxnt_limiter_fw_ids()) {
        EXPECT_TRUE(contains_product_id(cxnt_product_ids, id));
    }
    ASSERT_EQ(cxnt_feature_table().size(), 3u);
    EXPECT_EQ(cxnt_feature_table()[0].usb_ids.size(), 41u);
    EXPECT_EQ(cxnt_feature_table()[1].version_ranges[0].min->to_string(), "2C.05.11.0");
    ASSERT_EQ(zoltrik_feature_table().size(), 8u);
    EXPECT_EQ(zoltrik_product_ids().size(), 33u);
    EXPECT_EQ(zoltrik_feature_records().size(), 8u);
}

TEST(CxntFeatureTables, EepromLimiterNeedsFirmwareOnSomeDevices) {
    EXPECT_EQ(find_feature(cxnt_feature_table(), cxnt_device(0x0083, FirmwareVersion::cxnt(44, 5, 16, 0)),
                           F::EULimiter).result,
              result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(find_feature(cxnt_feature_table(), cxnt_device(0x0083, FirmwareVersion::cxnt(44, 5, 17, 0)),
                           F::EULimiter).result,
              result_e::Success);
    EXPECT_EQ(find_feature(cxnt_feature_table(), cxnt_device(0x0026, FirmwareVersion::cxnt(1, 0, 0, 0)),
                           F::EULimiter).result,
              result_e::Success);
    EXPECT_EQ(listed(cxnt_feature_table(), cxnt_device(0x0082)), (std::vector<F>{F::EULimiter, F::ConvenientCall}));
    const auto& limiter = cxnt_feature_records()[0];
    EXPECT_EQ(limiter.properties.lock_mode, 2);
    EXPECT_EQ(limiter.values, (std::vector<V>{V::EULimiterEnabled, V::EULimiterDisabled}));
}

TEST(CxntFeatureTables, ZoltrikProductsAndFirmware) {
    EXPECT_TRUE(listed(zoltrik_feature_table(), cxnt_device(0x029A)).empty());
    EXPECT_TRUE(listed(zoltrik_feature_table(), cxnt_device(0x02A1)).empty());
    EXPECT_EQ(listed(zoltrik_feature_table(), cxnt_device(0x029F)), std::vector<F>{F::AudioLimiter});
    EXPECT_EQ(listed(zoltrik_feature_table(), cxnt_device(0x0203)),
              (std::vector<F>{F::AudioLimiter, F::LEDAndButtonStatus}));
    EXPECT_EQ(listed(zoltrik_feature_table(), cxnt_device(0x0781, zoltrik(7, 52, 54))),
              (std::vector<F>{F::AudioLimiter, F::BusylightState, F::BoomArmAnswerCall, F::SetPostUpdateLED}));
    EXPECT_EQ(find_feature(zoltrik_feature_table(), cxnt_device(0x0781, zoltrik(7, 52, 54)), F::Sidetone).result,
              result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(find_feature(zoltrik_feature_table(), cxnt_device(0x0781, zoltrik(7, 52, 55)), F::Sidetone).result,
              result_e::Success);
    EXPECT_EQ(find_feature(zoltrik_feature_table(), cxnt_device(0x0785, zoltrik(7, 52, 60)), F::Sidetone).result,
              result_e::SettingRequiresFwUpdate);
    EXPECT_EQ(find_feature(zoltrik_feature_table(), cxnt_device(0x028D, zoltrik(8, 41, 26)), F::ConvenientCall).result,
              result_e::Success);
    const auto busy = find_feature(zoltrik_feature_table(), cxnt_device(0x0781), F::BusylightState);
    ASSERT_NE(busy.record, nullptr);
    EXPECT_EQ(busy.record->description.values, (std::vector<V>{V::BusylightStateBusy, V::BusylightStateAuto}));
    const auto busy3 = find_feature(zoltrik_feature_table(), cxnt_device(0x0980), F::BusylightState);
    ASSERT_NE(busy3.record, nullptr);
    EXPECT_EQ(busy3.record->record, zoltrik_record_e::BusylightState3);
    EXPECT_EQ(busy3.record->description.values.size(), 3u);
    EXPECT_EQ(zoltrik_feature_record(zoltrik_record_e::BoomArmAnswerCall).description.properties.group,
              device_feature_group_e::AnswerCallTrigger);
    EXPECT_EQ(zoltrik_feature_record(zoltrik_record_e::SetPostUpdateLED).description.properties.flag_bytes,
              flag_patterns::action);
}

class setter_only : public IZoltrikFeatureOperations {
public:
    zoltrik_getter_t getter(zoltrik_record_e record) const override {
        if (record == zoltrik_record_e::SetPostUpdateLED) {
            return {};
        }
        return [](CxntZoltrikProtocol&, device_setting_t&) { return result_e::Success; };
    }
    zoltrik_setter_t setter(zoltrik_record_e) const override {
        return [](CxntZoltrikProtocol&, const device_setting_t&) { return result_e::Success; };
    }
};

TEST(CxntFeatureTables, BindingLeavesTheLedWithoutAGetter) {
    const auto bound = bind_zoltrik_feature_table(setter_only{});
    const auto led = find_feature(bound, cxnt_device(0x0784), F::SetPostUpdateLED);
    ASSERT_NE(led.record, nullptr);
    EXPECT_FALSE(led.record->getter);
    EXPECT_TRUE(led.record->setter);
    EXPECT_TRUE(find_feature(bound, cxnt_device(0x0784), F::AudioLimiter).record->getter);
}

}  // namespace
}  // namespace ulvor::dci
