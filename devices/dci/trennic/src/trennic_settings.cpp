#include "dci/trennic/trennic_settings.h"

#include <algorithm>

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/device/reboot_scope.h"
#include "dci/trennic/trennic_keystore.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;

// The keys of the settings the base's DIP switches also set.
constexpr std::array<std::uint16_t, 7> dip_switch_keys{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26};
const std::vector<device_feature_e> dip_switch_features{F::DeskPhoneMode,  F::RadioRange,     F::CallAnswering,
                                                        F::AudioQuality,   F::AudioLimiter,   F::RingtoneVolume,
                                                        F::Ringtone};

std::shared_ptr<TrennicDeviceCommon> as_trennic(const std::shared_ptr<CDevice>& device) {
    return std::dynamic_pointer_cast<TrennicDeviceCommon>(device);
}

std::unique_ptr<AudioSettings> parent_audio(const std::shared_ptr<CDevice>& device) {
    if (!device) {
        return nullptr;
    }
    const auto parent = device->get_parent_device();
    if (!parent) {
        return nullptr;
    }
    auto audio = parent->get_audio_device();
    return audio ? std::make_unique<AudioSettings>(std::move(audio)) : nullptr;
}

// One version text of a model row: Success, or the row's verdict for the version.
result_e test_row_version(const FirmwareVersion& version, const std::string& text, std::int32_t bound_mode) {
    if (text.empty() || !version.is_valid()) {
        return result_e::Success;
    }
    const bool below = version.compare_text(text) < 0;
    if (bound_mode == 0 && below) {
        return result_e::SettingRequiresFwUpdate;
    }
    if (bound_mode == 1 && !below) {
        return result_e::FeatureUnsupported;
    }
    return result_e::Success;
}

result_e row_applies(const trennic_product_support_t& row, const trennic_base_versions_t& unit) {
    if (std::find(row.product_ids.begin(), row.product_ids.end(), unit.product_id) == row.product_ids.end()) {
        return result_e::FeatureUnsupported;
    }
    if (const result_e r = test_row_version(unit.firmware, row.min_firmware, row.bound_mode); r != result_e::Success) {
        return r;
    }
    return test_row_version(unit.second_version, row.min_second_version, row.bound_mode);
}

void set_key_bit(std::array<std::uint8_t, trennic_flash_key_size>& bitmap, std::uint16_t key, bool set) {
    const std::size_t byte = key / 8;
    if (byte >= bitmap.size()) {
        return;
    }
    const auto bit = static_cast<std::uint8_t>(1u << (key % 8));
    bitmap[byte] = static_cast<std::uint8_t>(set ? (bitmap[byte] | bit) : (bitmap[byte] & ~bit));
}

}  // namespace

TrennicSettings::TrennicSettings(const std::shared_ptr<CDevice>& device, slave_e slave)
    : CLegacyDeviceSettings<TrennicDeviceCommon>(as_trennic(device)), slave(slave) {}

TrennicSettings::TrennicSettings(const std::shared_ptr<CDevice>& device, slave_e slave, bool with_audio)
    : CLegacyDeviceSettings<TrennicDeviceCommon>(as_trennic(device), with_audio ? parent_audio(device) : nullptr),
      slave(slave) {}

trennic_base_versions_t TrennicSettings::unit_versions() {
    trennic_base_versions_t unit;
    unit.product_id = device_->get_hardware_id().product_id;
    unit.firmware = device_->details().firmware_version();
    unit.second_version = parser()->get_protocol_version();
    return unit;
}

feature_lookup_t<feature_description_t> TrennicSettings::find_feature(device_feature_e feature) {
    if (!device_) {
        return {nullptr, result_e::DeviceIsInaccessible};
    }
    return find_trennic_base_feature(unit_versions(), feature, *this);
}

result_e TrennicSettings::_is_feature_supported(device_feature_e feature) { return find_feature(feature).result; }

result_e TrennicSettings::_get_feature_properties(device_feature_e feature, feature_description_t& description) {
    const auto found = find_feature(feature);
    if (found.result == result_e::Success) {
        description = *found.record;
    }
    return found.result;
}

result_e TrennicSettings::_get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    const auto found = find_feature(feature);
    if (found.result == result_e::Success) {
        values = found.record->values;
    }
    return found.result;
}

result_e TrennicSettings::_get_list_of_features(std::vector<device_feature_e>& features) {
    features.clear();
    if (!device_) {
        return result_e::DeviceIsInaccessible;
    }
    const trennic_base_versions_t unit = unit_versions();
    for (const auto& row : trennic_base_feature_table()) {
        if (row_applies(row, unit) != result_e::Success) {
            continue;
        }
        for (const auto& description : row.features) {
            const result_e r = _is_feature_supported(description.feature);
            if (r == result_e::Success) {
                features.push_back(description.feature);
            } else if (r != result_e::FeatureUnsupported && r != result_e::SettingRequiresFwUpdate) {
                return r;
            }
        }
    }
    return result_e::Success;
}

bool TrennicSettings::is_teams_legacy_mode_enabled() {
    device_setting_t teams;
    teams.feature = F::TeamsEnabled;
    if (const result_e r = _get_setting(teams); r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::is_teams_legacy_mode_enabled: Error while fetching {} settings, result: {}",
                            F::TeamsEnabled, r);
        return false;
    }
    const auto value = std::get<feature_value_e>(teams.value);
    if (value == V::TeamsLegacyMode) {
        return true;
    }
    if (value == V::TeamsTeamsMode) {
        return false;
    }
    if (value == V::TeamsAutodetectMode) {
        device_setting_t mmi;
        mmi.feature = F::TeamsMMIMode;
        if (const result_e r = _get_setting(mmi); r != result_e::Success) {
            GlobalLogger::error(
                "TrennicSettings::is_teams_legacy_mode_enabled: Error while fetching {} settings, result: {}",
                F::TeamsMMIMode, r);
            return false;
        }
        const auto mode = std::get<feature_value_e>(mmi.value);
        return mode == V::TeamsMMILegacyMode || mode == V::TeamsMMIAutodetectMode;
    }
    GlobalLogger::error("TrennicSettings::is_teams_legacy_mode_enabled: Unexpected value: {} for the setting: {}", value,
                        F::TeamsEnabled);
    return false;
}

bool TrennicSettings::is_teams_auto_detect_mode_enabled() {
    device_setting_t teams;
    teams.feature = F::TeamsEnabled;
    if (const result_e r = _get_setting(teams); r != result_e::Success) {
        GlobalLogger::error(
            "TrennicSettings::is_teams_auto_detect_mode_enabled: Error while fetching {} settings, result: {}",
            F::TeamsEnabled, r);
        return false;
    }
    return std::get<feature_value_e>(teams.value) == V::TeamsAutodetectMode;
}

std::unique_lock<std::recursive_mutex> TrennicSettings::unit_session() {
    if (!device_) {
        return {};
    }
    return std::unique_lock(device_->keystore_session());
}

result_e TrennicSettings::keystore_logon() {
    if (logged_in) {
        return result_e::Success;
    }
    result_e r = result_e::Success;
    const auto rule = trennic_login_rule_or_default(device_ ? device_->get_keystore_login() : std::string());
    if (!rule) {
        GlobalLogger::error("TrennicSettings::keystore_logon: no keystore login is configured under '{}'",
                            trennic_keystore_login_key);
        r = result_e::GenericFailure;
    }
    std::uint16_t challenge = 0;
    std::uint8_t status = 1;
    if (r == result_e::Success) {
        r = parser()->Trennic_Flash_Login(challenge, status, slave);
        if (r == result_e::Success && status != 0) {
            r = result_e::CommandFailed;
        }
    }
    if (r == result_e::Success) {
        status = 1;
        r = parser()->Trennic_Flash_Challenge(trennic_login_answer(*rule, challenge), status, slave);
        if (r == result_e::Success && status != 0) {
            r = result_e::CommandFailed;
        }
    }
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::keystore_logon: Unable to login to Trennic, result: {}", r);
        return r;
    }
    logged_in = true;
    return result_e::Success;
}

result_e TrennicSettings::_get_setting(device_setting_t& setting) {
    const auto session = unit_session();
    if (setting.feature == F::Sidetone) {
        if (!audio_settings_) {
            GlobalLogger::error("TrennicSettings::_get_setting: no audio device to handle sidetone setting");
            return result_e::GenericFailure;
        }
        return audio_settings_->get_audio_control_setting(setting);
    }
    if (setting.feature == F::BatteryStatus) {
        battery_status_t battery;
        if (const result_e r = get_battery_status(battery); r != result_e::Success) {
            GlobalLogger::error("TrennicSettings::_get_setting: Error retrieving battery status: result {}", r);
            return r;
        }
        setting.value = std::vector<battery_status_t>{battery};
        return result_e::Success;
    }
    if (const result_e r = keystore_logon(); r != result_e::Success) {
        return r;
    }
    const trennic_setting_access_t* row = find_trennic_setting_access(setting.feature);
    if (!row) {
        return result_e::FeatureUnsupported;
    }
    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> data{};
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Flash_GetKey(row->key, length, data, status, slave);
    if (r != result_e::Success || status != 0) {
        setting.value = V::Undefined;
        GlobalLogger::error("TrennicSettings::get_settings: device sent an unrecognized response for "
                            "Trennic_Flash_GetKey on feature {}, key {:#04x}: length {}, result {}, status {}",
                            setting.feature, row->key, length, r, status);
        return result_e::UnrecognizedResponse;
    }
    if (length < row->size) {
        setting.value = V::Undefined;
        GlobalLogger::error("TrennicSettings::get_settings: Wrong size received for Trennic_Flash_GetKey on feature {} "
                            "(expected {}, got {}), possibly an instance of TRENNIC-17153",
                            setting.feature, row->size, length);
        return result_e::UnrecognizedResponse;
    }
    trennic_key_buffer_t buffer{};
    std::copy(data.begin(), data.end(), buffer.begin());
    setting.value = row->decode(buffer);
    return result_e::Success;
}

result_e TrennicSettings::_set_setting(const device_setting_t& setting) {
    const auto session = unit_session();
    if (setting.feature == F::Sidetone) {
        if (!audio_settings_) {
            GlobalLogger::error("TrennicSettings::_set_setting: no audio device to handle sidetone setting");
            return result_e::GenericFailure;
        }
        return audio_settings_->set_audio_control_setting(setting);
    }
    if (setting.feature == F::BusylightPattern || setting.feature == F::BusylightEvent) {
        return set_busylight_setting(setting);
    }
    if (setting.feature == F::RestoreLockedSettings) {
        return restore_locked_settings();
    }
    if (const result_e r = keystore_logon(); r != result_e::Success) {
        return r;
    }
    const trennic_setting_access_t* row = find_trennic_setting_access(setting.feature);
    if (!row) {
        return result_e::InvalidParameter;
    }
    trennic_key_buffer_t encoded{};
    if (const result_e r = row->encode(std::get<feature_value_e>(setting.value), encoded); r != result_e::Success) {
        return r;
    }
    std::array<std::uint8_t, trennic_flash_key_size> data{};
    std::copy(encoded.begin(), encoded.end(), data.begin());

    auto reboot = [this]() {
        try {
            const result_e r = device_->reboot_after_setting();
            if (r == result_e::Success) {
                logged_in = false;
            }
            return r;
        } catch (const dci_exception& e) {
            GlobalLogger::error("TrennicSettings::_set_setting: reboot after the setting failed: {}", e.what());
            return e.code();
        }
    };
    RebootScope scope(row->reboots ? std::static_pointer_cast<CDevice>(device_) : nullptr, reboot,
                      trennic_setting_reboot_timeout);

    if (setting.feature == F::BoomArmPlacement) {
        std::uint16_t length = 0;
        std::array<std::uint8_t, trennic_flash_key_size> current{};
        std::uint8_t status = 1;
        if (const result_e r = parser()->Trennic_Flash_GetKey(row->key, length, current, status, slave);
            r != result_e::Success) {
            return scope.check(r);
        }
        if (status != 0) {
            return scope.check(result_e::UnrecognizedResponse);
        }
        data[0] = static_cast<std::uint8_t>((current[0] & 0xFE) | (data[0] & 0x01));
        data[1] = current[1];
    }
    std::uint8_t status = 1;
    result_e written = parser()->Trennic_Flash_SetKey(row->key, row->size, data, status, slave);
    if (written == result_e::Success && status != 0) {
        // The unit refused the key: nothing was written, so nothing is locked or restarted.
        GlobalLogger::error("TrennicSettings::_set_setting: Error status received while setting key {:#04x}, status: {}",
                            row->key, status);
        written = result_e::CommandFailed;
    }
    if (written == result_e::Success && row->reboots) {
        feature_description_t description;
        if (_get_feature_properties(setting.feature, description) == result_e::Success &&
            description.properties.lock_mode != 0) {
            GlobalLogger::info("TrennicSettings::_set_setting: Implicitly locking setting {} before reboot",
                               setting.feature);
            if (const result_e locked = _lock_feature(setting.feature); locked != result_e::Success) {
                GlobalLogger::error(
                    "TrennicSettings::_set_setting: Unable to implicitly lock setting {} before reboot, res={}",
                    setting.feature, locked);
            }
        }
    }
    const result_e checked = scope.check(written);
    if (checked == result_e::CommandNotSupported || checked == result_e::CommandUnknown) {
        GlobalLogger::error("TrennicSettings::_set_setting: Trennic_Flash_SetKey returned {}, converted into error {}",
                            checked, result_e::FeatureUnsupported);
        return result_e::FeatureUnsupported;
    }
    return checked;
}

result_e TrennicSettings::read_key_lock(std::uint16_t& length, std::array<std::uint8_t, trennic_flash_key_size>& data,
                                        const char* context, const char* noun) {
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Flash_GetKey(trennic_key_lock, length, data, status, slave_e::base);
    const std::string what = context;
    if (r != result_e::Success) {
        GlobalLogger::error(fmt::runtime(what + ": Unable to fetch {}, result: {}"),
                            noun, r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error(fmt::runtime(what + ": Error status received while fetching {}, status: {}"),
                            noun, status);
        return result_e::CommandFailed;
    }
    if (length == 0) {
        GlobalLogger::error(fmt::runtime(what + ": Invalid {} length received, length: {}"),
                            noun, length);
        return result_e::UnrecognizedResponse;
    }
    return result_e::Success;
}

result_e TrennicSettings::restore_locked_settings() {
    const auto session = unit_session();
    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> bitmap{};
    if (const result_e r = read_key_lock(length, bitmap, "TrennicSettings::_set_setting", "KEY_LOCK"); r != result_e::Success) {
        return r;
    }
    for (const auto key : dip_switch_keys) {
        set_key_bit(bitmap, key, false);
    }
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Flash_SetKey(trennic_key_lock, length, bitmap, status, slave_e::base);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::_set_setting: Unable to set KEY_LOCK, result: {}", r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error("TrennicSettings::_set_setting: Error status received while setting KEY_LOCK, status: {}",
                            status);
        return result_e::CommandFailed;
    }
    GlobalLogger::info("TrennicSettings::_set_setting: Trennic KEY_LOCK successfully unlocked all dip switches");
    return update_unlocked_settings(dip_switch_features);
}

result_e TrennicSettings::internal_lock_feature(std::uint16_t key, bool lock) {
    const auto session = unit_session();
    GlobalLogger::info("TrennicSettings::internal_lock_feature: {} trennic user key: {}", lock ? "Locking" : "Unlocking",
                       key);
    if (key == 0) {
        GlobalLogger::error("TrennicSettings::internal_lock_feature: Invalid Trennic key: {}", key);
        return result_e::InvalidParameter;
    }
    if (const result_e r = keystore_logon(); r != result_e::Success) {
        return r;
    }
    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> bitmap{};
    if (const result_e r = read_key_lock(length, bitmap, "TrennicSettings::internal_lock_feature", "user key");
        r != result_e::Success) {
        return r;
    }
    set_key_bit(bitmap, key, lock);
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Flash_SetKey(trennic_key_lock, length, bitmap, status, slave_e::base);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::internal_lock_feature: Unable to set user key: {}, lock state: {}, result: {}",
                            key, lock, r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error(
            "TrennicSettings::internal_lock_feature: Error status received while setting user key: {}, lock state: {}, "
            "status: {}",
            key, lock, status);
        return result_e::CommandFailed;
    }
    GlobalLogger::info("TrennicSettings::internal_lock_feature: Trennic key:{} {} successfully", key,
                       lock ? "locked" : "unlocked");
    return result_e::Success;
}

result_e TrennicSettings::_lock_feature(device_feature_e feature) {
    const trennic_setting_access_t* row = find_trennic_setting_access(feature);
    return internal_lock_feature(row ? row->key : 0, true);
}

result_e TrennicSettings::_unlock_feature(device_feature_e feature) {
    const trennic_setting_access_t* row = find_trennic_setting_access(feature);
    return internal_lock_feature(row ? row->key : 0, false);
}

result_e TrennicSettings::_is_feature_locked(device_feature_e feature, bool& locked) {
    const auto session = unit_session();
    if (const result_e r = keystore_logon(); r != result_e::Success) {
        return r;
    }
    std::uint16_t length = 0;
    std::array<std::uint8_t, trennic_flash_key_size> bitmap{};
    if (const result_e r = read_key_lock(length, bitmap, "TrennicSettings::_is_feature_locked", "user key"); r != result_e::Success) {
        return r;
    }
    const trennic_setting_access_t* row = find_trennic_setting_access(feature);
    locked = is_trennic_key_locked(std::span<const std::uint8_t>(bitmap.data(), length), row ? row->key : 0);
    GlobalLogger::info("TrennicSettings::_is_feature_locked: Feature: {} is {}", feature, locked ? "locked" : "unlocked");
    return result_e::Success;
}

result_e TrennicSettings::set_busylight_setting(const device_setting_t& setting) {
    const auto value = std::get<feature_value_e>(setting.value);
    std::uint8_t status = 1;
    result_e r = result_e::Success;
    const char* failed = nullptr;
    if (setting.feature == F::BusylightPattern) {
        const auto pattern = static_cast<std::uint8_t>(
            (static_cast<std::uint32_t>(value) - static_cast<std::uint32_t>(V::BusylightAvailable)) & 0xFF);
        r = parser()->Trennic_Busylight_SetPattern(pattern, status, slave_e::host);
        failed = "TrennicSetting::set_busylight_setting BusylightPattern failed: result = {} status = {}";
    } else if (setting.feature == F::BusylightEvent) {
        std::uint8_t event = 0;
        if (value == V::BusylightIncommingMessage) {
            event = 0;
        } else if (value == V::BusylightOutlookReminder) {
            event = 1;
        } else {
            return result_e::InvalidParameter;
        }
        r = parser()->Trennic_Busylight_SetEvent(event, status, slave_e::host);
        failed = "TrennicSetting::set_busylight_setting BusylightEvent failed: result = {} status = {}";
    } else {
        return result_e::InvalidParameter;
    }
    if (r == result_e::Success && status == 0) {
        return result_e::Success;
    }
    GlobalLogger::error(fmt::runtime(failed), r, status);
    return r != result_e::Success ? r : result_e::FeatureUnsupported;
}

result_e TrennicSettings::get_battery_percentage(std::uint8_t& percentage) {
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Battery_GetBatteryPercent(percentage, status, slave);
    if (r != result_e::Success) {
        percentage = 255;
        GlobalLogger::error("TrennicSettings::get_battery_percentage: Error retrieving battery percentage: result {}", r);
        return r;
    }
    if (status != 0) {
        percentage = 255;
        GlobalLogger::error("TrennicSettings::get_battery_percentage: Error retrieving battery percentage: status {}",
                            status);
        return result_e::UnrecognizedResponse;
    }
    if (percentage > 100) {
        GlobalLogger::error(
            "TrennicSettings::get_battery_percentage: Error retrieving battery percentage: Invalid percentage ({})",
            percentage);
        percentage = 255;
        return result_e::UnrecognizedResponse;
    }
    GlobalLogger::info("TrennicSettings::get_battery_percentage: Retrieved battery percentage: {}", percentage);
    return result_e::Success;
}

result_e TrennicSettings::get_charging_status(std::uint8_t& charging) {
    charging = 8;
    std::uint8_t status = 1;
    const result_e r = parser()->Trennic_Battery_GetChargingStatus(charging, status, slave);
    if (r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::get_charging_status: Error retrieving charging status: result {}", r);
        return r;
    }
    if (status != 0) {
        GlobalLogger::error("TrennicSettings::get_charging_status: Charging status not available: status {}", status);
        return result_e::UnrecognizedResponse;
    }
    GlobalLogger::info("TrennicSettings::get_charging_status: charging_status {}", charging);
    return result_e::Success;
}

result_e TrennicSettings::get_battery_status(battery_status_t& battery) {
    std::uint8_t percentage = 255;
    if (const result_e r = get_battery_percentage(percentage); r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::get_battery_status: Error retrieving battery percentage: result {}", r);
        return r;
    }
    std::uint8_t charging = 8;
    if (const result_e r = get_charging_status(charging); r != result_e::Success) {
        GlobalLogger::error("TrennicSettings::get_battery_status: Error retrieving charging state: result {}", r);
        return r;
    }
    using state_e = battery_status_t::state_e;
    using mode_e = battery_status_t::charging_info_t::mode_e;
    battery_status_t status;
    switch (charging) {
    case 0:
        status.state = state_e::Discharging;
        status.detail = percentage <= 25 ? battery_status_t::discharging_info_e::LowPower
                                         : battery_status_t::discharging_info_e::Normal;
        break;
    case 1: status.state = state_e::Charging; status.detail = battery_status_t::charging_info_t{mode_e::Slow}; break;
    case 2: status.state = state_e::Charging; status.detail = battery_status_t::charging_info_t{mode_e::Normal}; break;
    case 3: status.state = state_e::Charging; status.detail = battery_status_t::charging_info_t{mode_e::Fast}; break;
    case 4: status.state = state_e::ErrorCharging; break;
    case 5: status.state = state_e::FullyCharged; break;
    case 6:
    case 7:
    case 8: status.state = state_e::Unknown; break;
    default:
        GlobalLogger::error("TrennicSettings::get_battery_status: Unexpected charging status: {}", charging);
        return result_e::CommandUnexpectedPacket;
    }
    status.percent = percentage;
    status.accuracy = 5;
    battery = status;
    return result_e::Success;
}

}  // namespace ulvor::dci
