#pragma once
// The static description of one device setting ("feature"): how a user interface presents
// it, whether it can be locked and whether changing it reboots the device. Every device
// family describes each feature it offers by one such record; its tables pick records by
// product id and firmware. A caller asking for a feature's properties starts from the
// defaults below, which a family that answers without writing leaves in place.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "dci/common/device_enums.h"
#include "dci/common/device_feature.h"
#include "dci/common/feature_value.h"

namespace ulvor::dci {

// A numeric setting's range; `auto_support` says the control also has an automatic mode.
struct value_range_t {
    std::int32_t min_val = 0;
    std::int32_t max_val = 0;
    std::int32_t step = 0;
    std::int32_t default_val = 0;
    bool auto_support = false;
    friend bool operator==(const value_range_t&, const value_range_t&) = default;
};

// Lock modes: the feature cannot be locked; locked for a User or Tenant preference; locked
// for a Tenant preference only (and unlocked on the device before every write).
inline constexpr std::int32_t lock_mode_none = 0;
inline constexpr std::int32_t lock_mode_user = 1;
inline constexpr std::int32_t lock_mode_tenant = 2;

// Reboot modes: a change reboots the device; the reset actions; no reboot.
inline constexpr std::int32_t reboot_mode_reboots = 0;
inline constexpr std::int32_t reboot_mode_reset = 1;
inline constexpr std::int32_t reboot_mode_none = 2;

struct feature_properties_t {
    // b0 not 0: the change is applied after the other settings of one request. b1 to b3
    // are carried to callers unchanged.
    std::array<std::uint8_t, 4> flag_bytes{0, 0, 1, 0};
    std::int32_t lock_mode = lock_mode_none;
    // Empty in every static record; filled from the device where the family can.
    std::optional<value_range_t> range;
    std::int32_t reboot_mode = reboot_mode_none;
    std::optional<feature_value_e> default_value;
    device_feature_category_e category = device_feature_category_e::Internal;
    std::optional<device_feature_group_e> group;
    feature_control_type_e control_type = feature_control_type_e::Unsupported;
    friend bool operator==(const feature_properties_t&, const feature_properties_t&) = default;
};

// The flag-byte patterns the records use.
namespace flag_patterns {
inline constexpr std::array<std::uint8_t, 4> setting{0, 0, 1, 0};
inline constexpr std::array<std::uint8_t, 4> status{0, 0, 0, 0};
inline constexpr std::array<std::uint8_t, 4> mode_change{0, 1, 1, 0};
inline constexpr std::array<std::uint8_t, 4> applied_last{1, 0, 1, 0};
inline constexpr std::array<std::uint8_t, 4> value_action{0, 0, 1, 1};
inline constexpr std::array<std::uint8_t, 4> action{0, 0, 0, 1};
inline constexpr std::array<std::uint8_t, 4> reset_action{0, 1, 0, 1};
inline constexpr std::array<std::uint8_t, 4> applied_last_action{1, 0, 0, 1};
}  // namespace flag_patterns

struct feature_description_t {
    device_feature_e feature = device_feature_e::Undefined;
    feature_properties_t properties;
    // The allowed values in the order a user interface shows them. A setting whose value is
    // not one feature_value_e holds one marker (VolumeSetting, BatteryStatusInformation,
    // SliderSetting, VideoSetting, or the unnamed 9 and 10 of the pairing records).
    std::vector<feature_value_e> values;
    friend bool operator==(const feature_description_t&, const feature_description_t&) = default;
};

// Whether one request applies the change after its other settings: it reboots or resets
// the device, or its first flag byte asks for it.
inline bool is_applied_last(const feature_properties_t& properties) {
    return properties.reboot_mode != reboot_mode_none || properties.flag_bytes[0] != 0;
}

// The unnamed marker values of the pairing records: a Bluetooth address, a pairing list.
inline constexpr feature_value_e bd_address_value_marker = static_cast<feature_value_e>(9);
inline constexpr feature_value_e pairing_list_value_marker = static_cast<feature_value_e>(10);

// A description from its parts, for the tables' one-line rows.
inline feature_description_t describe(device_feature_e feature, feature_control_type_e control,
                                      device_feature_category_e category, std::vector<feature_value_e> values,
                                      std::int32_t lock_mode, std::int32_t reboot_mode,
                                      std::array<std::uint8_t, 4> flags = flag_patterns::setting,
                                      std::optional<device_feature_group_e> group = std::nullopt) {
    feature_description_t description;
    description.feature = feature;
    description.properties.flag_bytes = flags;
    description.properties.lock_mode = lock_mode;
    description.properties.reboot_mode = reboot_mode;
    description.properties.category = category;
    description.properties.group = group;
    description.properties.control_type = control;
    description.values = std::move(values);
    return description;
}

}  // namespace ulvor::dci
