#pragma once
// The Xandrel camera's picture, framing and zoom settings: each setting is translated to
// a camera feature and read or written on the camera's video interface, which this
// object owns. Eight features carry a list value whose camera counterpart is a small
// number; the others carry the camera's own value and automatic flag. ResetAllSettings
// puts every feature back to the camera's default. Camera settings cannot be locked.
// Made per request by XandrelDevice; every public operation holds the settings mutex.

#include <memory>
#include <vector>

#include "dci/common/video_settings.h"
#include "dci/device/legacy_device_settings.h"

namespace ulvor::dci {

class XandrelDevice;

class XandrelSettings : public CLegacyDeviceSettings<XandrelDevice> {
public:
    // Throws dci_exception InvalidParameter when either is missing.
    XandrelSettings(std::shared_ptr<CDevice> device, std::unique_ptr<IVideoSettings> video_settings);

    // The camera's default of a value feature, automatic when the camera offers it;
    // GenericFailure when the camera reports no range. Called with the settings mutex held.
    result_e get_default(device_feature_e feature, video_value_t& value);
    result_e reset_setting_to_default(device_feature_e feature);
    result_e reset_intelligent_framing_settings();
    result_e reset_all_settings();

protected:
    result_e _is_feature_supported(device_feature_e feature) override;
    result_e _get_feature_properties(device_feature_e feature, feature_description_t& description) override;
    result_e _get_list_of_features(std::vector<device_feature_e>& features) override;
    result_e _get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) override;
    result_e _get_setting(device_setting_t& setting) override;
    result_e _set_setting(const device_setting_t& setting) override;

private:
    std::unique_ptr<IVideoSettings> video_;
};

}  // namespace ulvor::dci
