#pragma once
// Which settings the RTX DECT bases and dongles offer, by product id, each with the lowest
// DECT module firmware that offers it. Built once; read from any thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "dci/common/feature_description.h"
#include "dci/common/firmware_version.h"
#include "dci/common/product_support.h"

namespace ulvor::dci {

struct rtx_feature_t {
    // One of the module-version constants; never null.
    const FirmwareVersion* min_firmware = nullptr;
    feature_description_t description;
};

struct rtx_product_support_t {
    std::vector<std::uint16_t> product_ids;
    std::vector<rtx_feature_t> features;
};

// The lowest module firmware of the mute tone and of the always-open audio link.
inline const FirmwareVersion rtx_mute_tone_fw = FirmwareVersion::make_rtx(0x0164);
inline const FirmwareVersion rtx_always_open_audio_link_fw = FirmwareVersion::make_rtx(0x0068);

const std::vector<rtx_feature_t>& rtx_feature_records();
const std::vector<rtx_product_support_t>& rtx_product_support_table();

// The first record of the feature in the first row naming the product that holds one,
// whatever the firmware; FeatureUnsupported when none.
feature_lookup_t<rtx_feature_t> rtx_feature_properties(std::uint16_t product_id, device_feature_e feature);

// Whether the device's base firmware reaches a minimum.
using rtx_firmware_test_t = std::function<bool(const FirmwareVersion& minimum)>;

// The features of every row naming the product, in row and record order, whose minimum
// firmware the device reaches.
std::vector<device_feature_e> rtx_list_of_features(std::uint16_t product_id, const rtx_firmware_test_t& reaches);

// The allowed values of every record of the feature in every row naming the product.
std::vector<feature_value_e> rtx_list_of_values(std::uint16_t product_id, device_feature_e feature);

bool rtx_supports_settings(std::uint16_t product_id);

}  // namespace ulvor::dci
