#include "dci/rtx/rtx_settings.h"

#include <algorithm>
#include <array>

#include "dci/common/logger.h"
#include "dci/device/reboot_scope.h"
#include "dci/rtx/rtx_product_support.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;

struct dip_value_t {
    V value;
    std::uint8_t bits;
};

// The features held in the DIP switch byte: their bits and the value of each bit pattern.
struct dip_feature_t {
    F feature;
    std::uint8_t mask;
    std::vector<dip_value_t> values;
};

const std::vector<dip_feature_t>& dip_features() {
    static const std::vector<dip_feature_t> table{
        {F::AudioTransmission, rtx_dip::audio_transmission,
         {{V::AudioTransmissionWideBand, 0x00}, {V::AudioTransmissionNarrowBand, 0x01}}},
        {F::PSTN, rtx_dip::pstn_or_ringtone,
         {{V::PSTNManualOrHandsetLifter, 0x00}, {V::PSTNStandardDHSG, 0x02}, {V::PSTNStandardMSH, 0x04},
          {V::PSTNFastLink, 0x06}}},
        {F::Ringtone, rtx_dip::pstn_or_ringtone,
         {{V::RingtoneOFF, 0x00}, {V::RingtoneRingtone1, 0x02}, {V::RingtoneRingtone2, 0x04},
          {V::RingtoneRingtone3, 0x06}}},
        {F::RadioRange, rtx_dip::radio_range, {{V::RadioRangeLongRange, 0x00}, {V::RadioRangeShortRange, 0x08}}},
        {F::AutoLink, rtx_dip::auto_link, {{V::AutoLinkOFF, 0x00}, {V::AutoLinkON, 0x10}}},
        {F::VolumeLimiter, rtx_dip::volume_limiter, {{V::VolumeLimiterStandard, 0x00}, {V::VolumeLimiterLimiter, 0x20}}},
        {F::AudioLimiter, rtx_dip::audio_limiter,
         {{V::AudioLimiterDisabled, 0x00}, {V::AudioLimiterEU, 0x20}, {V::AudioLimiterAU, 0x40}}},
        {F::AlwaysOpenAudioLink, rtx_dip::always_open_audio_link,
         {{V::AlwaysOpenAudioLinkOFF, 0x00}, {V::AlwaysOpenAudioLinkON, 0x80}}},
    };
    return table;
}

const dip_feature_t* find_dip_feature(F feature) {
    for (const auto& row : dip_features()) {
        if (row.feature == feature) {
            return &row;
        }
    }
    return nullptr;
}

// The features whose lock is an override bit of the DIP byte.
std::optional<std::uint8_t> lock_bits(F feature) {
    switch (feature) {
    case F::PSTN:
    case F::Ringtone:
        return rtx_dip::pstn_or_ringtone;
    case F::RadioRange:
        return rtx_dip::radio_range;
    case F::AutoLink:
        return rtx_dip::auto_link;
    case F::AudioTransmission:
        return rtx_dip::audio_transmission;
    case F::VolumeLimiter:
        return rtx_dip::volume_limiter;
    default:
        return std::nullopt;
    }
}

result_e unsupported_to_feature_unsupported(result_e r) {
    return r == result_e::CommandUnknown || r == result_e::CommandNotSupported ? result_e::FeatureUnsupported : r;
}

// The bytes of the DIP status answer besides the DIP byte.
constexpr std::size_t dip_byte = 1;
constexpr std::size_t usb_hid_enable_byte = 2;
constexpr std::size_t ehs_mode_byte = 3;
constexpr std::size_t charge_boost_byte = 4;
constexpr std::size_t usb_auto_link_byte = 5;

const std::vector<F> restored_features{F::PSTN, F::RadioRange, F::AutoLink, F::AudioTransmission, F::VolumeLimiter,
                                       F::Ringtone};

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (const auto b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += fmt::format("{:0{}x}", b, 2);
    }
    return text;
}

}  // namespace

RtxSettings::RtxSettings(std::shared_ptr<RtxDeviceCommon> device) : CLegacyDeviceSettings(std::move(device)) {}

bool RtxSettings::supports_settings(std::uint16_t product_id) {
    GlobalLogger::debug("RtxSettings::supports_settings");
    return rtx_supports_settings(product_id);
}

std::shared_ptr<IRtxProtocol<protocol::Rtx>> RtxSettings::protocol() { return device_->get_rtx_protocol(); }

void RtxSettings::pause() { device_->get_rtx_timing()->sleep(rtx_setting_pause); }

result_e RtxSettings::_get_list_of_features(std::vector<device_feature_e>& features) {
    GlobalLogger::debug("RtxSettings::_get_list_of_features");
    features = rtx_list_of_features(device_->get_product_id(), [this](const FirmwareVersion& minimum) {
        return device_->is_fw_version_above_or_equal(minimum);
    });
    return result_e::Success;
}

result_e RtxSettings::_is_feature_supported(device_feature_e feature) {
    GlobalLogger::debug("RtxSettings::_is_feature_supported");
    std::vector<device_feature_e> features;
    _get_list_of_features(features);
    return std::find(features.begin(), features.end(), feature) != features.end() ? result_e::Success
                                                                                   : result_e::FeatureUnsupported;
}

result_e RtxSettings::_get_list_of_values(device_feature_e feature, std::vector<feature_value_e>& values) {
    GlobalLogger::debug("RtxSettings::_get_list_of_values");
    const auto listed = rtx_list_of_values(device_->get_product_id(), feature);
    values.insert(values.end(), listed.begin(), listed.end());
    return result_e::Success;
}

result_e RtxSettings::_get_feature_properties(device_feature_e feature, feature_description_t& description) {
    GlobalLogger::debug("RtxSettings::_get_feature_properties");
    const auto found = rtx_feature_properties(device_->get_product_id(), feature);
    if (found.result != result_e::Success || found.record == nullptr) {
        return result_e::FeatureUnsupported;
    }
    description.properties = found.record->description.properties;
    return result_e::Success;
}

result_e RtxSettings::parse_dip_settings(std::uint8_t dip, device_setting_t& setting) {
    GlobalLogger::debug("RtxSettings::parse_dips_setting");
    const dip_feature_t* row = find_dip_feature(setting.feature);
    if (row == nullptr) {
        return result_e::InvalidParameter;
    }
    const std::uint8_t bits = dip & row->mask;
    for (const auto& v : row->values) {
        if (v.bits == bits) {
            setting.value = v.value;
            return result_e::Success;
        }
    }
    GlobalLogger::error("RtxSettings::parse_dip_settings: AudioLimiter setting not valid current value is {:#04x} "
                        "allowed values are 0x00, {:#04x}, {:#04x}",
                        bits, 0x20, 0x40);
    return result_e::InvalidParameter;
}

result_e RtxSettings::_get_setting(device_setting_t& setting) {
    GlobalLogger::debug("RtxSettings::_get_setting");
    std::vector<std::uint8_t> status;
    if (const result_e r = protocol()->get_dip_switch_status(status); r != result_e::Success) {
        GlobalLogger::error("RtxSettings::_get_setting failed in get_dip_switch_status, result: {}", r);
        return r;
    }
    GlobalLogger::debug("RtxSettings::_get_setting got get_dip_switch_status: {}", hex_bytes(status));
    const result_e parsed = parse_dip_settings(status[dip_byte], setting);
    if (parsed == result_e::Success) {
        return parsed;
    }
    switch (setting.feature) {
    case F::EHSMode: {
        const std::uint8_t mode = status[ehs_mode_byte];
        setting.value = mode == 1 ? V::EHSModeSiemensOptipointEHS
                        : mode == 2 ? V::EHSModePanasonicEHS
                                    : V::EHSModeStandardDHSG;
        return mode < 8 ? result_e::Success : result_e::UnrecognizedResponse;
    }
    case F::USBAutoAudio: {
        const std::uint8_t mode = status[usb_auto_link_byte];
        setting.value = mode == 0 ? V::USBAutoAudioOFF : V::USBAutoAudioON;
        return mode < 4 ? result_e::Success : result_e::UnrecognizedResponse;
    }
    case F::DisableCallControl:
        setting.value = status[usb_hid_enable_byte] == 0 ? V::DisableCallControlON : V::DisableCallControlOFF;
        return result_e::Success;
    case F::BoostCharge:
        setting.value = status[charge_boost_byte] == 0 ? V::BoostChargeOFF : V::BoostChargeON;
        return result_e::Success;
    case F::MuteTone: {
        bool on = false;
        if (const result_e r = protocol()->get_master_headset_periodically_mute_tone(on); r != result_e::Success) {
            GlobalLogger::error("RtxSettings::_get_setting failed in get_master_headset_periodically_mute_tone, result: {}",
                                r);
            return r;
        }
        GlobalLogger::debug("RtxSettings::_get_setting got get_master_headset_periodically_mute_tone: {}", on ? 1 : 0);
        setting.value = on ? V::MuteToneON : V::MuteToneOFF;
        return result_e::Success;
    }
    default:
        return unsupported_to_feature_unsupported(parsed);
    }
}

result_e RtxSettings::set_dip_value(std::uint8_t mask, std::uint8_t value) {
    GlobalLogger::debug("RtxSettings::set_dip_value");
    const auto p = protocol();
    std::uint8_t current_mask = 0;
    std::uint8_t current_setting = 0;
    if (const result_e r = p->get_dip_switch_override(current_mask, current_setting); r != result_e::Success) {
        GlobalLogger::error("RtxSettings::set_dip_value: failed in get_dip_switch_override, result: {}", r);
        return r;
    }
    const auto setting = static_cast<std::uint8_t>(value | (current_setting & ~mask));
    const result_e r = p->set_dip_switch_mask_and_setting(current_mask, setting);
    if (r != result_e::Success) {
        GlobalLogger::error("RtxSettings::set_dip_value: failed to set settings, result: {}", r);
    } else {
        GlobalLogger::debug("RtxSettings::set_dip_value: set dip mask: {:#x}, setting: {:#x}", current_mask, setting);
    }
    return r;
}

result_e RtxSettings::set_disable_call_control(feature_value_e value, bool& pause_after) {
    std::uint8_t wanted = 0;
    if (value == V::DisableCallControlON) {
        wanted = 0;
    } else if (value == V::DisableCallControlOFF) {
        wanted = 1;
    } else {
        return result_e::InvalidParameter;
    }
    const auto p = protocol();
    bool enabled = false;
    const result_e read = p->get_usb_hid_enable(enabled);
    if (read != result_e::Success) {
        GlobalLogger::error("RtxSettings::_set_setting: failed in get_usb_hid_enable, result: {}", read);
        enabled = false;
    }
    if ((enabled ? 1 : 0) == wanted) {
        GlobalLogger::info("RtxSettings::_set_setting: skipping Disable Call Control setting, current value is as "
                           "requested");
        return read;
    }
    pause_after = true;
    // The module restarts its USB interface by itself once HID is switched.
    RebootScope scope(device_, {}, rtx_call_control_return_wait);
    GlobalLogger::info("RtxSettings::_set_setting: device is reconnected, completing set Disable Call Control");
    return scope.check(p->set_usb_hid_enable(wanted));
}

result_e RtxSettings::restore_locked_settings(bool& pause_after, bool& restored) {
    const auto p = protocol();
    std::uint8_t mask = 0;
    std::uint8_t setting = 0;
    if (const result_e r = p->get_dip_switch_override(mask, setting); r != result_e::Success) {
        GlobalLogger::error("RtxSettings::_set_setting: RestoreLockedSettings failed in get_dip_switch_override, result: {}",
                            r);
        return r;
    }
    GlobalLogger::debug("RtxSettings::_set_setting: RestoreLockedSettings get_dip_switch_override got mask: {:#x}, "
                        "setting: {:#x}",
                        mask, setting);
    const auto kept = static_cast<std::uint8_t>(mask & rtx_dip::kept_on_restore);
    if (const result_e r = p->set_dip_switch_mask_and_setting(kept, setting); r != result_e::Success) {
        GlobalLogger::error("RtxSettings::_set_setting: RestoreLockedSettings failed in set_dip_switch_override, result: {}",
                            r);
        return r;
    }
    GlobalLogger::debug("RtxSettings::_set_setting: RestoreLockedSettings set_dip_switch_override {:#x}, setting: {:#x}",
                        kept, setting);
    pause_after = true;
    restored = true;
    return result_e::Success;
}

result_e RtxSettings::apply_setting(const device_setting_t& setting, bool& pause_after, bool& restored) {
    const F feature = setting.feature;
    if (feature == F::RestoreLockedSettings) {
        return restore_locked_settings(pause_after, restored);
    }
    const auto p = protocol();
    if (feature == F::BoostCharge) {
        pause_after = true;
        const result_e r = p->set_charge_boost_mode();
        if (r == result_e::Success) {
            GlobalLogger::debug("RtxSettings::_set_setting: set_charge_boost_mode");
        } else {
            GlobalLogger::error("RtxSettings::_set_setting: failed in set_charge_boost_mode, result: {}", r);
        }
        return r;
    }
    const V value = std::get<feature_value_e>(setting.value);
    if (const dip_feature_t* row = find_dip_feature(feature)) {
        for (const auto& v : row->values) {
            if (v.value == value) {
                pause_after = true;
                return set_dip_value(row->mask, v.bits);
            }
        }
        if (feature == F::PSTN) {
            GlobalLogger::error("RtxSettings::_set_setting: got unsupported feature value");
        } else {
            GlobalLogger::error("RtxSettings::_set_setting: got unsupported feature value {}", value);
        }
        return result_e::InvalidParameter;
    }
    switch (feature) {
    case F::EHSMode: {
        std::uint8_t mode = 0;
        if (value == V::EHSModeStandardDHSG) {
            mode = 0;
        } else if (value == V::EHSModeSiemensOptipointEHS) {
            mode = 1;
        } else if (value == V::EHSModePanasonicEHS) {
            mode = 2;
        } else {
            GlobalLogger::error("RtxSettings::_set_setting: got unsupported feature value: {}", value);
            return result_e::InvalidParameter;
        }
        pause_after = true;
        const result_e r = p->set_ehs_mode(mode);
        if (r != result_e::Success) {
            GlobalLogger::error("RtxSettings::_set_setting: failed to set_ehs_mode, result: {}", r);
        } else {
            GlobalLogger::debug("RtxSettings::_set_setting: set_ehs_mode: {:#x}", mode);
        }
        return r;
    }
    case F::USBAutoAudio: {
        std::uint8_t mode = 0;
        if (value == V::USBAutoAudioON) {
            mode = 3;
        } else if (value == V::USBAutoAudioOFF) {
            mode = 0;
        } else {
            GlobalLogger::error("RtxSettings::_set_setting: got unsupported feature value {}", value);
            return result_e::InvalidParameter;
        }
        pause_after = true;
        const result_e r = p->set_usb_auto_link_mode(mode);
        if (r != result_e::Success) {
            GlobalLogger::error("RtxSettings::_set_setting: failed to set usb_auto_link_mode, result: {}", r);
        }
        return r;
    }
    case F::MuteTone: {
        if (value != V::MuteToneON && value != V::MuteToneOFF) {
            GlobalLogger::error("RtxSettings::_set_setting: got unsupported feature value: {}", value);
            return result_e::InvalidParameter;
        }
        pause_after = true;
        const result_e r = p->set_master_headset_periodically_mute_tone(value == V::MuteToneON ? 1 : 0);
        if (r != result_e::Success) {
            GlobalLogger::error("RtxSettings::_set_setting: failed in set_master_headset_periodically_mute_tone, "
                                "result: {}",
                                r);
        }
        return r;
    }
    case F::DisableCallControl:
        return set_disable_call_control(value, pause_after);
    default:
        // No command for the feature: answered after the pause like a change.
        pause_after = true;
        return result_e::InvalidParameter;
    }
}

result_e RtxSettings::_set_setting(const device_setting_t& setting) {
    GlobalLogger::debug("RtxSettings::_set_setting");
    bool pause_after = false;
    bool restored = false;
    const result_e r = apply_setting(setting, pause_after, restored);
    if (!pause_after) {
        return r;
    }
    pause();
    if (restored) {
        return update_unlocked_settings(restored_features);
    }
    return unsupported_to_feature_unsupported(r);
}

result_e RtxSettings::set_lock(device_feature_e feature, bool lock) {
    GlobalLogger::debug("RtxSettings::set_lock");
    const auto p = protocol();
    result_e r = result_e::CommandNotSupported;
    if (const auto bits = lock_bits(feature)) {
        std::uint8_t mask = 0;
        std::uint8_t setting = 0;
        if (const result_e read = p->get_dip_switch_override(mask, setting); read != result_e::Success) {
            GlobalLogger::error("RtxSettings::set_lock failed in get_dip_switch_override, result: {}", read);
            return read;
        }
        GlobalLogger::debug("RtxSettings::set_lock got mask: {:#x}, setting: {:#x}", mask, setting);
        const auto new_mask = static_cast<std::uint8_t>(lock ? (mask | *bits) : (mask & ~*bits));
        r = p->set_dip_switch_mask_and_setting(new_mask, setting);
        if (r != result_e::Success) {
            GlobalLogger::error("RtxSettings::set_lock failed in set_dip_switch_override, result: {}", r);
        }
    } else {
        const std::uint8_t value = lock ? 1 : 0;
        const auto run = [&r](result_e result, const char* done, const char* failed) {
            r = result;
            if (r == result_e::Success) {
                GlobalLogger::debug("{}", done);
            } else {
                GlobalLogger::error("{}{}", failed, r);
            }
        };
        switch (feature) {
        case F::EHSMode:
            run(p->set_ehs_mode_lock(value), "RtxSettings::set_lock set_ehs_mode_lock",
                "RtxSettings::set_lock failed in set_ehs_mode_lock, result: ");
            break;
        case F::USBAutoAudio:
            run(p->set_usb_auto_link_mode_lock(value), "RtxSettings::set_lock set_usb_auto_link_mode_lock",
                "RtxSettings::set_lock failed in set_usb_auto_link_mode_lock, result: ");
            break;
        case F::DisableCallControl:
            run(p->set_hid_mode_lock(value), "RtxSettings::set_lock set_hid_mode_lock",
                "RtxSettings::set_lock failed in set_hid_mode_lock, result: ");
            break;
        case F::BoostCharge:
            run(p->set_boost_mode_lock(value), "RtxSettings::set_boost_lock",
                "RtxSettings::set_lock failed in set_boost_lock, result: ");
            break;
        default:
            break;
        }
    }
    pause();
    return r;
}

result_e RtxSettings::_lock_feature(device_feature_e feature) {
    GlobalLogger::debug("RtxSettings::_lock_feature");
    return set_lock(feature, true);
}

result_e RtxSettings::_unlock_feature(device_feature_e feature) {
    GlobalLogger::debug("RtxSettings::_unlock_feature");
    return set_lock(feature, false);
}

result_e RtxSettings::_is_feature_locked(device_feature_e feature, bool& locked) {
    GlobalLogger::debug("RtxSettings::_is_feature_locked");
    const auto p = protocol();
    result_e r = result_e::InvalidParameter;
    bool flag = false;
    if (const auto bits = lock_bits(feature)) {
        std::uint8_t mask = 0;
        std::uint8_t setting = 0;
        r = p->get_dip_switch_override(mask, setting);
        if (r != result_e::Success) {
            if (feature == F::PSTN || feature == F::Ringtone) {
                GlobalLogger::error("RtxSettings::_is_feature_locked failed in get_dip_switch_override, result: {}", r);
            } else {
                GlobalLogger::error("RtxSettings::_is_feature_locked failed to read dip switch override, result: {}", r);
            }
        }
        flag = (mask & *bits) != 0;
    } else {
        const char* failed = nullptr;
        switch (feature) {
        case F::EHSMode:
            r = p->get_ehs_mode_lock(flag);
            failed = "RtxSettings::_is_feature_locked failed in get_ehs_mode_lock, result: ";
            break;
        case F::USBAutoAudio:
            r = p->get_usb_auto_link_mode_lock(flag);
            failed = "RtxSettings::_is_feature_locked failed in get_usb_auto_link_mode_lock, reault: ";
            break;
        case F::DisableCallControl:
            r = p->get_hid_mode_lock(flag);
            failed = "RtxSettings::_is_feature_locked failed in get_hid_lock, result: ";
            break;
        case F::BoostCharge:
            r = p->get_boost_lock(flag);
            failed = "RtxSettings::_is_feature_locked failed in get_boost_lock, result: ";
            break;
        default:
            return result_e::InvalidParameter;
        }
        if (r != result_e::Success) {
            GlobalLogger::error("{}{}", failed, r);
        }
    }
    if (r == result_e::Success) {
        locked = flag;
        GlobalLogger::debug("RtxSettings::_is_feature_locked for {} got {}", feature, locked);
    }
    return unsupported_to_feature_unsupported(r);
}

bool RtxDevice::supports_settings() { return RtxSettings::supports_settings(get_product_id()); }

std::unique_ptr<DeviceSettings> RtxDevice::create_settings_interface() {
    return std::make_unique<RtxSettings>(std::static_pointer_cast<RtxDeviceCommon>(shared_from_this()));
}

}  // namespace ulvor::dci
