#pragma once
// The Trennic DECT base station's settings: which feature records a base offers by product
// id and base firmware (trennic_base_feature_table), and which flash key holds each
// feature with the codec between the key's bytes and the feature's values
// (trennic_setting_access_table). Built once; read from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dci/common/feature_description.h"
#include "dci/common/firmware_version.h"
#include "dci/common/product_support.h"
#include "dci/common/result.h"

namespace ulvor::dci {

struct trennic_product_support_t {
    std::vector<std::uint16_t> product_ids;
    // Empty, or the base firmware from which (bound mode 0) or below which (bound mode 1)
    // the row applies.
    std::string min_firmware;
    // The same against the second version the base reports.
    std::string min_second_version;
    std::vector<feature_description_t> features;
    // 0: the texts are minimums; 1: they are exclusive maximums; else they are not tested.
    std::int32_t bound_mode = 0;
};

// Every base-station feature record, in declaration order.
const std::vector<feature_description_t>& trennic_base_feature_records();
const std::vector<trennic_product_support_t>& trennic_base_feature_table();

// What the record look-up asks of the base itself; the Trennic settings object answers.
class ITrennicBaseFeatureQueries {
public:
    virtual ~ITrennicBaseFeatureQueries() = default;
    virtual bool is_teams_legacy_mode_enabled() = 0;
    virtual bool is_teams_auto_detect_mode_enabled() = 0;
};

struct trennic_base_versions_t {
    std::uint16_t product_id = 0;
    // Not valid when the base did not report it; every version test then passes.
    FirmwareVersion firmware;
    FirmwareVersion second_version;
};

// The record a base offers for a feature, or FeatureUnsupported / SettingRequiresFwUpdate.
// MusicStreamIndication and TeamsMMIMode also depend on the base's Teams mode.
feature_lookup_t<feature_description_t> find_trennic_base_feature(const trennic_base_versions_t& base,
                                                                  device_feature_e feature,
                                                                  ITrennicBaseFeatureQueries& queries);

// A flash key's value as it is read and written.
using trennic_key_buffer_t = std::array<unsigned char, 80>;

struct trennic_setting_access_t {
    device_feature_e feature = device_feature_e::Undefined;
    // The flash key; also the feature's bit in the base's lock bitmap.
    std::uint16_t key = 0;
    // The length in bytes of the key's value.
    std::uint16_t size = 0;
    // Writing the key reboots the base.
    bool reboots = false;
    // Undefined for a key value it does not know.
    std::function<feature_value_e(const trennic_key_buffer_t&)> decode;
    // Success, or InvalidParameter for a value outside the row's list.
    std::function<result_e(feature_value_e, trennic_key_buffer_t&)> encode;
};

const std::vector<trennic_setting_access_t>& trennic_setting_access_table();

// The first access row of the feature; nullptr (FeatureUnsupported) when none.
const trennic_setting_access_t* find_trennic_setting_access(device_feature_e feature);

// Whether the base's lock bitmap marks the key as locked (bit key mod 8 of byte key / 8);
// a key beyond the bitmap is unlocked.
bool is_trennic_key_locked(std::span<const std::uint8_t> lock_bitmap, std::uint16_t key);

}  // namespace ulvor::dci
