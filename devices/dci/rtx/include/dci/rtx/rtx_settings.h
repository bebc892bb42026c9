#pragma once
// The settings of an RTX base, dongle or headset: the DIP switches of the base (each bit
// taken from the hardware switch, or, where the override mask has it, from the software
// setting byte; an overridden bit is a locked setting), the electronic hook-switch mode,
// the USB audio link, call control, charge boost and the mute tone, over the features the
// product-support table offers the product at the device's firmware. Every answer is read
// from the module when asked and every change written at once; a change or a lock change
// pauses 2 s before it answers, and switching call control restarts the base's USB
// interface inside a reboot scope. One mutex serialises the object's operations.

#include <cstdint>
#include <memory>
#include <vector>

#include "dci/device/legacy_device_settings.h"
#include "dci/rtx/rtx_device.h"

namespace ulvor::dci {

// The bits of the DIP switch byte, of the override mask and of the override setting.
namespace rtx_dip {
inline constexpr std::uint8_t audio_transmission = 0x01;
inline constexpr std::uint8_t pstn_or_ringtone = 0x06;
inline constexpr std::uint8_t radio_range = 0x08;
inline constexpr std::uint8_t auto_link = 0x10;
inline constexpr std::uint8_t volume_limiter = 0x20;
inline constexpr std::uint8_t audio_limiter = 0x60;
inline constexpr std::uint8_t always_open_audio_link = 0x80;
// The overrides RestoreLockedSettings keeps.
inline constexpr std::uint8_t kept_on_restore = 0xC0;
}  // namespace rtx_dip

// The pause after a setting or lock change, and the wait for the base's return after a
// call-control change.
inline constexpr std::chrono::milliseconds rtx_setting_pause{2000};
inline constexpr std::chrono::milliseconds rtx_call_control_return_wait{15000};

class RtxSettings : public CLegacyDeviceSettings<RtxDeviceCommon> {
public:
    explicit RtxSettings(std::shared_ptr<RtxDeviceCommon> device);

    static bool supports_settings(std::uint16_t product_id);
    // The value of a DIP-held feature from the DIP byte; InvalidParameter for other features.
    static result_e parse_dip_settings(std::uint8_t dip, device_setting_t& setting);
    // Sets the software value of the `mask` bits, keeping the override mask.
    result_e set_dip_value(std::uint8_t mask, std::uint8_t value);
    result_e set_lock(device_feature_e feature, bool lock);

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
    // The command of a change; `sent` tells whether one reached the module (the pause
    // follows only then, or for a feature without command).
    result_e apply_setting(const device_setting_t& setting, bool& pause, bool& restored);
    result_e set_disable_call_control(feature_value_e value, bool& pause);
    result_e restore_locked_settings(bool& pause, bool& restored);
    std::shared_ptr<IRtxProtocol<protocol::Rtx>> protocol();
    void pause();
};

}  // namespace ulvor::dci
