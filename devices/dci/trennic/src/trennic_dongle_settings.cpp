#include "dci/trennic/trennic_dongle_settings.h"

#include <algorithm>

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

using lock_mode_e = trennic_dongle_feature_t::lock_mode_e;

ITrennicPelnarparser::slave_e unit(trennic_slave_e slave) {
    return static_cast<ITrennicPelnarparser::slave_e>(slave);
}

// The usage mode: personal or shared pairing, and the lock of the dongle's mode button.
class UsageModeOperations : public ITrennicDongleFeatureOperations {
public:
    void bind(trennic_dongle_feature_t& record) const override {
        if (record.description.feature != device_feature_e::UsageMode) {
            return;
        }
        record.get_setting = [](ITrennicPelnarparser& parser, trennic_slave_e slave, device_setting_t& setting) {
            setting.feature = device_feature_e::UsageMode;
            std::uint8_t mode = 0;
            const result_e r = parser.Device_GetDevicePdlMode(mode, unit(slave));
            if (r != result_e::Success) {
                return r;
            }
            if (mode == 0) {
                setting.value = feature_value_e::UsageModePersonal;
            } else if (mode == 1) {
                setting.value = feature_value_e::UsageModeShared;
            }
            return result_e::Success;
        };
        record.set_setting = [](ITrennicPelnarparser& parser, trennic_slave_e slave, const device_setting_t& setting) {
            const auto value = std::get<feature_value_e>(setting.value);
            std::uint8_t mode = 0;
            if (value == feature_value_e::UsageModePersonal) {
                mode = 0;
            } else if (value == feature_value_e::UsageModeShared) {
                mode = 1;
            } else {
                GlobalLogger::error("Unknown feature value {} for {} setting", value, setting.feature);
                return result_e::InvalidParameter;
            }
            std::uint16_t status = 1;
            const result_e r = parser.Device_SetDevicePdlMode(mode, status, unit(slave));
            if (r != result_e::Success) {
                return r;
            }
            return status == 0 ? result_e::Success : result_e::InvalidParameter;
        };
        record.set_lock_mode = [](ITrennicPelnarparser& parser, trennic_slave_e slave, lock_mode_e lock) {
            std::uint8_t mode = 1;
            if (lock == lock_mode_e::locked) {
                mode = 0;
            } else if (lock != lock_mode_e::unlocked) {
                GlobalLogger::error("TrennicDongleFeatures::usage_mode::configure_lock: Invalid lock_mode {}",
                                    static_cast<std::int32_t>(lock));
            }
            std::uint16_t status = 1;
            const result_e r = parser.Device_ConfigureDevicePdlModeMmi(mode, status, unit(slave));
            if (r != result_e::Success) {
                GlobalLogger::error("TrennicDongleFeatures::usage_mode::configure_lock: failed to set to {}: result = {}",
                                    mode, r);
                return r;
            }
            if (status != 0) {
                GlobalLogger::error("TrennicDongleFeatures::usage_mode::configure_lock: failed: status = {}", status);
                return result_e::InvalidParameter;
            }
            return result_e::Success;
        };
        record.get_lock_mode = [](ITrennicPelnarparser& parser, trennic_slave_e slave, lock_mode_e& lock) {
            std::uint8_t state = 0;
            const result_e r = parser.Device_GetDevicePdlModeMmiState(state, unit(slave));
            if (r != result_e::Success) {
                GlobalLogger::error(
                    "TrennicDongleFeatures::usage_mode::get_lock_mode: failed to fetch the PDL mode mmi with result: {}",
                    r);
                return r;
            }
            if (state == 0) {
                lock = lock_mode_e::locked;
            } else if (state == 1) {
                lock = lock_mode_e::unlocked;
            } else {
                GlobalLogger::error(
                    "TrennicDongleFeatures::usage_mode::get_lock_mode: device returned unrecognized mmi mode: {}", state);
                return result_e::UnrecognizedResponse;
            }
            return result_e::Success;
        };
    }
};

}  // namespace

TrennicDongleFeatures::TrennicDongleFeatures(std::shared_ptr<ITrennicPelnarparser> parser, slave_e slave)
    : parser(std::move(parser)), slave(slave), table(bind_trennic_dongle_feature_table(UsageModeOperations{})) {}

void TrennicDongleFeatures::update(const hardware_id_t& id, std::optional<FirmwareVersion> firmware_version,
                                   std::optional<FirmwareVersion> protocol_version) {
    std::lock_guard lock(mutex);
    product_id = id.product_id;
    firmware = std::move(firmware_version);
    protocol = std::move(protocol_version);
    matched.clear();
    for (const auto& row : table) {
        if (row.names_product(product_id)) {
            matched.push_back(&row);
        }
    }
    probed.clear();
}

result_e TrennicDongleFeatures::availability(const trennic_dongle_feature_t& record) {
    const auto feature = record.description.feature;
    if (const auto known = probed.find(feature); known != probed.end()) {
        if (known->second == availability_e::Available) {
            return result_e::Success;
        }
        if (known->second == availability_e::Unavailable) {
            return result_e::FeatureUnsupported;
        }
    }
    if (!record.get_setting) {
        return result_e::Success;
    }
    device_setting_t scratch;
    scratch.feature = feature;
    const result_e r = record.get_setting(*parser, static_cast<trennic_slave_e>(slave), scratch);
    if (r == result_e::Success) {
        probed[feature] = availability_e::Available;
        return result_e::Success;
    }
    if (r == result_e::FeatureUnsupported || r == result_e::CommandUnknown || r == result_e::CommandNotSupported) {
        probed[feature] = availability_e::Unavailable;
        return result_e::FeatureUnsupported;
    }
    probed[feature] = availability_e::Unknown;
    return r;
}

const trennic_dongle_feature_t* TrennicDongleFeatures::find(device_feature_e feature, bool probe, result_e& result) {
    bool listed = false;
    for (const auto* row : matched) {
        const trennic_dongle_feature_t* record = row->find(feature);
        if (!record) {
            continue;
        }
        listed = true;
        if (!row->is_eligible(firmware, protocol)) {
            continue;
        }
        result = probe ? availability(*record) : result_e::Success;
        return result == result_e::Success ? record : nullptr;
    }
    result = listed ? result_e::SettingRequiresFwUpdate : result_e::FeatureUnsupported;
    return nullptr;
}

result_e TrennicDongleFeatures::is_feature_supported(device_feature_e feature) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    find(feature, true, r);
    return r;
}

result_e TrennicDongleFeatures::get_feature_properties(device_feature_e feature, feature_description_t& description) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    if (const auto* record = find(feature, true, r)) {
        description = record->description;
    }
    return r;
}

result_e TrennicDongleFeatures::get_list_of_features(std::vector<device_feature_e>& features) {
    std::lock_guard lock(mutex);
    features.clear();
    for (const auto* row : matched) {
        if (!row->is_eligible(firmware, protocol)) {
            continue;
        }
        for (const auto& record : row->features) {
            if (availability(record) == result_e::Success) {
                features.push_back(record.description.feature);
            }
        }
    }
    return result_e::Success;
}

result_e TrennicDongleFeatures::get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    if (const auto* record = find(feature, true, r)) {
        values = record->description.values;
    }
    return r;
}

result_e TrennicDongleFeatures::lock_feature(device_feature_e feature) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    if (const auto* record = find(feature, true, r)) {
        return record->set_lock_mode(*parser, static_cast<trennic_slave_e>(slave), lock_mode_e::locked);
    }
    return r;
}

result_e TrennicDongleFeatures::unlock_feature(device_feature_e feature) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    if (const auto* record = find(feature, true, r)) {
        return record->set_lock_mode(*parser, static_cast<trennic_slave_e>(slave), lock_mode_e::unlocked);
    }
    return r;
}

result_e TrennicDongleFeatures::is_feature_locked(device_feature_e feature, bool& locked) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    const auto* record = find(feature, true, r);
    if (!record) {
        return r;
    }
    auto mode = static_cast<lock_mode_e>(-1);
    if (const result_e got = record->get_lock_mode(*parser, static_cast<trennic_slave_e>(slave), mode);
        got != result_e::Success) {
        return got;
    }
    if (mode == lock_mode_e::locked) {
        locked = true;
    } else if (mode == lock_mode_e::unlocked) {
        locked = false;
    } else {
        return result_e::InvalidParameter;
    }
    return result_e::Success;
}

result_e TrennicDongleFeatures::set_setting(const device_setting_t& setting) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    const auto* record = find(setting.feature, false, r);
    if (!record) {
        return r;
    }
    if (!record->set_setting) {
        GlobalLogger::error("TrennicDongleFeatures::set_setting: No setter function for setting feature {}",
                            setting.feature);
        return result_e::FeatureUnsupported;
    }
    return record->set_setting(*parser, static_cast<trennic_slave_e>(slave), setting);
}

result_e TrennicDongleFeatures::get_setting(device_setting_t& setting) {
    std::lock_guard lock(mutex);
    result_e r = result_e::Success;
    const auto* record = find(setting.feature, false, r);
    if (!record) {
        return r;
    }
    if (!record->get_setting) {
        GlobalLogger::error("TrennicDongleFeatures::get_setting: No getter function for getting feature {}",
                            setting.feature);
        return result_e::FeatureUnsupported;
    }
    return record->get_setting(*parser, static_cast<trennic_slave_e>(slave), setting);
}

TrennicBluetooth::TrennicBluetooth(std::shared_ptr<TrennicDeviceCommon> device, slave_e slave)
    : device(std::move(device)), slave(slave) {}

result_e TrennicBluetooth::is_pairing_list_management_supported(bool& supported) {
    supported = false;
    return result_e::Success;
}
result_e TrennicBluetooth::get_pairing_list(pairing_list_t&) { return result_e::FeatureUnsupported; }
result_e TrennicBluetooth::lock_device(const bdaddr_t&) { return result_e::FeatureUnsupported; }
result_e TrennicBluetooth::unlock_device(const bdaddr_t&) { return result_e::FeatureUnsupported; }
result_e TrennicBluetooth::delete_device(const bdaddr_t&) { return result_e::FeatureUnsupported; }

result_e TrennicBluetooth::is_locking_supported(bool& supported) {
    std::uint8_t mode = 0;
    const result_e r = device->get_pelnarparser_interface()->Device_GetDevicePdlMode(mode, slave);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicBluetooth::is_locking_supported failed to get device Pdl mode: result = {}", r);
        return r;
    }
    supported = mode == 1;
    return result_e::Success;
}

result_e TrennicBluetooth::clear_pairing_list(bool) {
    return device->get_pelnarparser_interface()->Device_ClearLinkKeys(slave);
}

result_e TrennicBluetooth::enter_pairing_mode() {
    return device->get_pelnarparser_interface()->Device_EnablePairing(1, 0, 0, 0, slave);
}

result_e TrennicBluetooth::cancel_pairing_mode() { return result_e::NotImplemented; }
result_e TrennicBluetooth::disconnect() { return result_e::NotImplemented; }
result_e TrennicBluetooth::set_bt_local_name(const std::string&) { return result_e::FeatureUnsupported; }

result_e TrennicBluetooth::get_bt_local_name(std::string& name) {
    std::string text;
    const result_e r = device->get_pelnarparser_interface()->Service_GetProductId(text, slave);
    if (r == result_e::Success) {
        name = text;
    }
    return r;
}

}  // namespace ulvor::dci
