/*
 * Covers the records that describe a feature and the products it applies to. The first test fixes
 * the defaults of the properties, the second shows how a request is reordered before it is
 * applied, and the third combines product ids, firmware ranges and a minimum protocol version into
 * one eligibility answer.
 */
#include "dci/common/feature_description.h"
#include "dci/common/product_support.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

// `range`, `default_value` and `group` start as absent, which a caller can tell apart from a value
// of zero. The flag bytes are not all zero: the third one starts at 1.
TEST(FeatureRecords, CallersStartFromTheDefaults) {
    const feature_properties_t properties;
    EXPECT_EQ(properties.flag_bytes, (std::array<std::uint8_t, 4>{0, 0, 1, 0}));
    EXPECT_EQ(properties.lock_mode, 0);
    EXPECT_FALSE(properties.range.has_value());
    EXPECT_EQ(properties.reboot_mode, 2);
    EXPECT_FALSE(properties.default_value.has_value());
    EXPECT_EQ(properties.category, device_feature_category_e::Internal);
    EXPECT_FALSE(properties.group.has_value());
    EXPECT_EQ(properties.control_type, feature_control_type_e::Unsupported);
}

// UsageMode (first flag byte set), then FactoryReset (reset), then Sidetone: the request
// applies Sidetone first and keeps the order of the others.
TEST(FeatureRecords, SettingsThatRebootOrAskForItGoLast) {
    const std::vector<feature_description_t> request{
        describe(device_feature_e::UsageMode, feature_control_type_e::List, device_feature_category_e::General, {}, 2,
                 reboot_mode_none, flag_patterns::applied_last),
        describe(device_feature_e::FactoryReset, feature_control_type_e::Button, device_feature_category_e::General, {},
                 0, reboot_mode_reset, flag_patterns::reset_action),
        describe(device_feature_e::Sidetone, feature_control_type_e::Volume, device_feature_category_e::CallAndAudio,
                 {feature_value_e::VolumeSetting}, 0, reboot_mode_none),
    };
    auto order = request;
    // Elements for which the predicate is true move to the front, hence the negation. The stable
    // form is needed: `std::partition` could swap UsageMode and FactoryReset, which both go last.
    std::stable_partition(order.begin(), order.end(),
                          [](const feature_description_t& d) { return !is_applied_last(d.properties); });
    EXPECT_EQ(order[0].feature, device_feature_e::Sidetone);
    EXPECT_EQ(order[1].feature, device_feature_e::UsageMode);
    EXPECT_EQ(order[2].feature, device_feature_e::FactoryReset);
}

TEST(FeatureRecords, VersionRangesAndEligibility) {
    // The constructor sets only the lower bound; the range stays open upwards until `max` is set.
    // Both ends belong to it: 1.2.0 and 1.4.0 are held, 1.1.9 and 1.4.1 are not.
    version_range_t range(FirmwareVersion::qtil_sw(1, 2, 0));
    range.max = FirmwareVersion::qtil_sw(1, 4, 0);
    EXPECT_FALSE(range.holds(FirmwareVersion::qtil_sw(1, 1, 9)));
    EXPECT_TRUE(range.holds(FirmwareVersion::qtil_sw(1, 2, 0)));
    EXPECT_TRUE(range.holds(FirmwareVersion::qtil_sw(1, 4, 0)));
    EXPECT_FALSE(range.holds(FirmwareVersion::qtil_sw(1, 4, 1)));

    product_support_t<feature_description_t> row;
    row.with_product_ids({0x0100, 0x8100})
        .with_version_ranges({version_range_t(FirmwareVersion::qtil_sw(2, 0, 0)), range})
        .with_min_version(FirmwareVersion::qtil_protocol(1, 0, 10));
    EXPECT_EQ(row.usb_ids.size(), 2u);
    // Only the product number was given; the vendor 0x1395 and the trailing 0 are filled in.
    EXPECT_EQ(row.usb_ids[1], (usb_id_t{0x1395, 0x8100, 0}));
    EXPECT_TRUE(row.names_product(0x8100));
    EXPECT_FALSE(row.names_product(0x0101));
    // It is enough to fall into one of the ranges: 1.3.0 lies in the second. A missing protocol
    // version doesn't count against the row.
    EXPECT_TRUE(row.is_eligible(FirmwareVersion::qtil_sw(1, 3, 0), std::nullopt));
    EXPECT_TRUE(row.is_eligible(FirmwareVersion::qtil_sw(2, 1, 0), FirmwareVersion::qtil_protocol(1, 0, 10)));
    // 1.5.0 falls in the gap, above 1.4.0 and below 2.0.0.
    EXPECT_FALSE(row.is_eligible(FirmwareVersion::qtil_sw(1, 5, 0), std::nullopt));
    // Parts are compared as numbers, so 1.0.9 is below the minimum 1.0.10, though as text it would
    // sort after it.
    EXPECT_FALSE(row.is_eligible(std::nullopt, FirmwareVersion::qtil_protocol(1, 0, 9)));
    // Default-constructed versions fail neither the ranges nor the minimum.
    EXPECT_TRUE(row.is_eligible(FirmwareVersion(), FirmwareVersion()));
}

}  // namespace
}  // namespace ulvor::dci
