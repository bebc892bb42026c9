#pragma once
// The settings of a Qtil headset or dongle: which features the connected product offers
// now (the capability table narrowed to its product id and firmware, then asked of the
// device once per feature), what each looks like, how to read, write and lock it. The two
// slider levels (ANC and talk-through) take their range from the device and are served
// here. The registry's mutex is held while the device is asked; the device's settings
// object calls one operation at a time.

#include <map>
#include <mutex>
#include <optional>

#include "dci/common/feature_registry.h"
#include "dci/common/hardware_id.h"
#include "dci/device/device_settings.h"
#include "dci/qtil/qtil_capability_table.h"

namespace ulvor::dci {

class IQtilPelnarParser;

class QtilFeatures : public DeviceFeatures {
public:
    explicit QtilFeatures(IQtilPelnarParser& parser);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    // A value of the wrong kind raises std::bad_variant_access.
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    // After the device has read its details; only the product id of `id` counts. Clears
    // what was learnt of the device before.
    void update_device_info(const hardware_id_t& id, std::optional<FirmwareVersion> sw_version,
                            std::optional<FirmwareVersion> protocol_version);
    bool has_supported_products();

    // True when `range` is absent or holds `level`; logs otherwise.
    static bool validate_value(std::int32_t level, const std::optional<value_range_t>& range);

private:
    using registry_t = feature_registry<qtil_feature_t>;

    result_e find_feature(device_feature_e feature, const qtil_feature_t*& record, registry_t::mode_e mode);
    result_e get_feature_ranges(device_feature_e feature, std::optional<value_range_t>& range);
    result_e lock_state(device_feature_e feature, bool configure, bool unlock, bool& locked);

    // Written when the device's details are read again (its own thread, after an update)
    // while a settings read may look it up on another.
    std::mutex range_mutex_;
    std::map<device_feature_e, std::optional<value_range_t>> range_cache_;
    IQtilPelnarParser& parser_;
    registry_t registry_;
};

}  // namespace ulvor::dci
