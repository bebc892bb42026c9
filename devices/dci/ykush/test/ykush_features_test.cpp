#include "dci/ykush/ykush_features.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

using F = device_feature_e;

std::vector<F> ports(std::uint16_t product_id) {
    std::vector<F> features;
    for (const auto& record : ykush_features_of(product_id)) {
        features.push_back(record.feature);
    }
    return features;
}

TEST(YkushFeatures, PortsPerHub) {
    EXPECT_EQ(ykush_product_features().size(), 2u);
    EXPECT_EQ(ports(0xF11B), (std::vector<F>{F::YkushPort1, F::YkushPort2, F::YkushPort3, F::YkushPortAll}));
    EXPECT_EQ(ports(0xF0CD), (std::vector<F>{F::YkushPort1, F::YkushPortAll}));
    EXPECT_TRUE(ports(0xF2F7).empty());
    for (const auto& record : ykush_features_of(0xF11B)) {
        EXPECT_EQ(record.values, (std::vector<feature_value_e>{feature_value_e::YkushPortOn, feature_value_e::YkushPortOff}));
        EXPECT_EQ(record.properties.category, device_feature_category_e::Internal);
        EXPECT_EQ(record.properties.control_type, feature_control_type_e::Unsupported);
        EXPECT_EQ(record.properties.reboot_mode, 2);
    }
}

}  // namespace
}  // namespace ulvor::dci
