#include "dci/ykush/ykush_features.h"

namespace ulvor::dci {

namespace {

feature_description_t port(device_feature_e feature) {
    return describe(feature, feature_control_type_e::Unsupported, device_feature_category_e::Internal,
                    {feature_value_e::YkushPortOn, feature_value_e::YkushPortOff}, 0, 2);
}

}  // namespace

const std::vector<std::pair<std::uint16_t, std::vector<feature_description_t>>>& ykush_product_features() {
    using F = device_feature_e;
    static const std::vector<std::pair<std::uint16_t, std::vector<feature_description_t>>> table{
        {0xF11B, {port(F::YkushPort1), port(F::YkushPort2), port(F::YkushPort3), port(F::YkushPortAll)}},
        {0xF0CD, {port(F::YkushPort1), port(F::YkushPortAll)}},
    };
    return table;
}

const std::vector<feature_description_t>& ykush_features_of(std::uint16_t product_id) {
    for (const auto& [product, features] : ykush_product_features()) {
        if (product == product_id) {
            return features;
        }
    }
    static const std::vector<feature_description_t> none;
    return none;
}

}  // namespace ulvor::dci
