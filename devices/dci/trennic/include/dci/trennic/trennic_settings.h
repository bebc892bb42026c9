#pragma once
// The settings of a Trennic base station, of the DECT headsets paired with it (also behind
// an RTX dongle) and of the Bluetooth headset behind its dongle. Most settings live in
// flash keys of the unit, read and written after a keystore login; the base's lock bitmap
// key records which of them are held against the base's own DIP switches. The battery,
// the busylight and the sidetone have their own commands or the base's audio endpoint.
// Which settings a unit offers follows its product id and versions, and for the Teams
// settings the unit's Teams mode.
// Every public operation holds the settings mutex; the hooks run with it held. The object
// keeps its device alive.

#include <cstdint>
#include <memory>
#include <vector>

#include "dci/common/battery_status.h"
#include "dci/device/legacy_device_settings.h"
#include "dci/trennic/trennic_base_tables.h"
#include "dci/trennic/trennic_device_common.h"

namespace ulvor::dci {

// The base's lock bitmap key.
inline constexpr std::uint16_t trennic_key_lock = 0x3C;
// How long a setting that restarts the base waits for it to come back.
inline constexpr std::chrono::milliseconds trennic_setting_reboot_timeout{20000};

class TrennicSettings : public CLegacyDeviceSettings<TrennicDeviceCommon>, private ITrennicBaseFeatureQueries {
public:
    using slave_e = ITrennicPelnarparser::slave_e;

    // Without an audio part (the base station, the Bluetooth headset).
    TrennicSettings(const std::shared_ptr<CDevice>& device, slave_e slave);
    // With the parent's audio endpoint for the sidetone, when the parent has one.
    TrennicSettings(const std::shared_ptr<CDevice>& device, slave_e slave, bool with_audio);

    result_e keystore_logon();
    result_e internal_lock_feature(std::uint16_t key, bool lock);
    bool is_teams_legacy_mode_enabled() override;
    result_e set_busylight_setting(const device_setting_t& setting);
    result_e get_battery_percentage(std::uint8_t& percentage);
    result_e get_charging_status(std::uint8_t& charging);
    result_e get_battery_status(battery_status_t& status);

protected:
    result_e _is_feature_supported(device_feature_e feature) override;
    result_e _get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e _lock_feature(device_feature_e feature) override;
    result_e _unlock_feature(device_feature_e feature) override;
    result_e _is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e _set_setting(const device_setting_t& setting) override;
    result_e _get_setting(device_setting_t& setting) override;
    result_e _get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e _get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;

private:
    bool is_teams_auto_detect_mode_enabled() override;
    trennic_base_versions_t unit_versions();
    feature_lookup_t<feature_description_t> find_feature(device_feature_e feature);
    // The lock bitmap from the base; `context` begins the log lines of its failures and
    // `noun` names the key in them.
    result_e read_key_lock(std::uint16_t& length, std::array<std::uint8_t, trennic_flash_key_size>& data,
                           const char* context, const char* noun);
    result_e restore_locked_settings();
    std::shared_ptr<ITrennicPelnarparser> parser() { return device_->get_pelnarparser_interface(); }
    // The unit's keystore session (TrennicDeviceCommon::keystore_session), held by each hook
    // that logs in.
    std::unique_lock<std::recursive_mutex> unit_session();

    const slave_e slave;
    bool logged_in = false;
};

}  // namespace ulvor::dci
