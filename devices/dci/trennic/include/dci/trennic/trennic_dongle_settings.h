#pragma once
// What the Trennic dongle in a base's USB port offers through the base's parser: its
// feature access (TrennicDongleFeatures: the usage mode, with a lock on the dongle's mode
// button, by product id and versions and a probe of the dongle) and its Bluetooth
// interface (TrennicBluetooth: pairing mode and clearing the pairings). Both hold the
// parser by shared ownership, so a settings object outliving the base stays safe.
// TrennicDongleFeatures serialises every operation, commands included, on its recursive
// mutex; TrennicBluetooth keeps no state.

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "dci/common/device_interfaces.h"
#include "dci/device/device_settings.h"
#include "dci/trennic/trennic_device_common.h"
#include "dci/trennic/trennic_dongle_features.h"

namespace ulvor::dci {

class TrennicDongleFeatures : public DeviceFeatures {
public:
    using slave_e = ITrennicPelnarparser::slave_e;
    // Unavailable, available, or not known until the next probe.
    enum class availability_e : std::int32_t { Unavailable = 0, Available = 1, Unknown = 2 };

    TrennicDongleFeatures(std::shared_ptr<ITrennicPelnarparser> parser, slave_e slave);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    // Matches the dongle's records anew and forgets what the probes found.
    void update(const hardware_id_t& id, std::optional<FirmwareVersion> firmware,
                std::optional<FirmwareVersion> protocol);

private:
    const trennic_dongle_feature_t* find(device_feature_e feature, bool probe, result_e& result);
    result_e availability(const trennic_dongle_feature_t& record);

    std::shared_ptr<ITrennicPelnarparser> parser;
    const slave_e slave;
    std::recursive_mutex mutex;
    std::vector<product_support_t<trennic_dongle_feature_t>> table;
    std::vector<const product_support_t<trennic_dongle_feature_t>*> matched;
    std::uint16_t product_id = 0;
    std::optional<FirmwareVersion> firmware;
    std::optional<FirmwareVersion> protocol;
    std::unordered_map<device_feature_e, availability_e> probed;
};

class TrennicBluetooth : public Bluetooth {
public:
    using slave_e = ITrennicPelnarparser::slave_e;

    TrennicBluetooth(std::shared_ptr<TrennicDeviceCommon> device, slave_e slave);

    result_e is_pairing_list_management_supported(bool& supported) override;
    result_e get_pairing_list(pairing_list_t& list) override;
    result_e lock_device(const bdaddr_t& address) override;
    result_e unlock_device(const bdaddr_t& address) override;
    result_e delete_device(const bdaddr_t& address) override;
    result_e is_locking_supported(bool& supported) override;
    result_e clear_pairing_list(bool include_locked) override;
    result_e enter_pairing_mode() override;
    result_e cancel_pairing_mode() override;
    result_e disconnect() override;
    result_e set_bt_local_name(const std::string& name) override;
    result_e get_bt_local_name(std::string& name) override;

private:
    std::shared_ptr<TrennicDeviceCommon> device;
    const slave_e slave;
};

}  // namespace ulvor::dci
