#include "dci/trennic/trennic_dongle_features.h"

namespace ulvor::dci {

const trennic_dongle_feature_t& trennic_dongle_usage_mode_feature() {
    static const trennic_dongle_feature_t record{
        describe(device_feature_e::UsageMode, feature_control_type_e::Unsupported, device_feature_category_e::Internal,
                 {feature_value_e::UsageModePersonal, feature_value_e::UsageModeShared}, 2, 2),
        {}, {}, {}, {}};
    return record;
}

const std::vector<product_support_t<trennic_dongle_feature_t>>& trennic_dongle_feature_table() {
    static const std::vector<product_support_t<trennic_dongle_feature_t>> table = [] {
        const auto row = [](const std::vector<std::uint16_t>& product_ids, std::optional<FirmwareVersion> minimum) {
            product_support_t<trennic_dongle_feature_t> support;
            support.with_product_ids(product_ids).with_features({trennic_dongle_usage_mode_feature()});
            if (minimum) {
                support.with_min_version(*minimum);
            }
            return support;
        };
        // Product ids; minimum second version.
        return std::vector<product_support_t<trennic_dongle_feature_t>>{
            row({0x002D, 0x008E}, FirmwareVersion::trennic(1, 0, 126)),
            row({0x0382, 0x0383}, std::nullopt),
            row({0x0189, 0x018A}, FirmwareVersion::trennic(1, 0, 286)),
            row({0x006D, 0x0095, 0x0385, 0x0386, 0x0093, 0x00CC, 0x0381, 0x0384}, std::nullopt),
        };
    }();
    return table;
}

std::vector<product_support_t<trennic_dongle_feature_t>> bind_trennic_dongle_feature_table(
    const ITrennicDongleFeatureOperations& operations) {
    auto table = trennic_dongle_feature_table();
    for (auto& support : table) {
        for (auto& record : support.features) {
            operations.bind(record);
        }
    }
    return table;
}

}  // namespace ulvor::dci
