#pragma once
// A device's settings: the family's feature access (DeviceFeatures), list operations over
// it (DeviceConfiguration), and CDeviceSettings, which puts one lock, the device's state
// checks, result translation and reboot handling around a family's DeviceFeatures. Owned
// by the caller that asked the device for it; it keeps the device alive. Operations of one
// object are serialised; a write that reboots the device blocks for the device's return.

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "dci/common/battery_status.h"
#include "dci/common/device.h"
#include "dci/common/device_setting.h"
#include "dci/common/feature_description.h"
#include "dci/common/result.h"
#include "dci/common/setting_text.h"

namespace ulvor::dci {

class CDevice;

class DeviceFeatures {
public:
    virtual ~DeviceFeatures() = default;
    virtual result_e is_feature_supported(device_feature_e feature) = 0;
    virtual result_e get_feature_properties(device_feature_e feature, feature_description_t& description) = 0;
    virtual result_e get_list_of_features(std::vector<device_feature_e>& features) = 0;
    virtual result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) = 0;
    virtual result_e lock_feature(device_feature_e feature) = 0;
    virtual result_e unlock_feature(device_feature_e feature) = 0;
    virtual result_e is_feature_locked(device_feature_e feature, bool& locked) = 0;
    virtual result_e set_setting(const device_setting_t& setting) = 0;
    virtual result_e get_setting(device_setting_t& setting) = 0;
};

class DeviceConfiguration {
public:
    using feature_lock_t = std::pair<device_feature_e, bool>;

    virtual ~DeviceConfiguration() = default;
    virtual result_e set_feature_locks(const std::list<feature_lock_t>& locks) = 0;
    virtual result_e get_feature_locks(std::list<feature_lock_t>& locks) = 0;
    virtual result_e set_configuration(const std::list<device_setting_t>& settings) = 0;
    virtual result_e get_configuration(std::list<device_setting_t>& settings) = 0;
};

class DeviceSettings : public DeviceFeatures, public DeviceConfiguration {};

class CDeviceSettings : public DeviceSettings {
public:
    // A device that is missing or not a CDevice is logged; every operation then answers
    // DeviceIsInaccessible.
    CDeviceSettings(std::shared_ptr<Device> device, DeviceFeatures* features);

    result_e is_feature_supported(device_feature_e feature) override;
    result_e get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e lock_feature(device_feature_e feature) override;
    result_e unlock_feature(device_feature_e feature) override;
    result_e is_feature_locked(device_feature_e feature, bool& locked) override;
    result_e set_setting(const device_setting_t& setting) override;
    result_e get_setting(device_setting_t& setting) override;

    result_e set_feature_locks(const std::list<feature_lock_t>& locks) override;
    result_e get_feature_locks(std::list<feature_lock_t>& locks) override;
    result_e set_configuration(const std::list<device_setting_t>& settings) override;
    result_e get_configuration(std::list<device_setting_t>& settings) override;

private:
    bool usable() const { return device_ != nullptr && features_ != nullptr; }

    std::shared_ptr<CDevice> device_;
    DeviceFeatures* features_;
    std::mutex mutex_;
};

// Command-level results as a settings caller sees them.
result_e translate_setting_result(result_e result);


}  // namespace ulvor::dci
