#include "dci/rtx/rtx_product_support.h"

#include <algorithm>

#include "dci/rtx/rtx_versions.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;
using C = feature_control_type_e;
using K = device_feature_category_e;

// Records in the order of rtx_feature_records().
enum record_index_e : std::size_t {
    pstn,
    ehs_mode,
    radio_range_a,
    radio_range_b,
    auto_link,
    audio_transmission_a,
    audio_transmission_b,
    volume_limiter,
    usb_auto_audio_a,
    usb_auto_audio_b,
    disable_call_control,
    ringtone,
    boost_charge,
    mute_tone,
    always_open_audio_link,
    restore_locked_settings,
    audio_limiter,
};

bool names(const rtx_product_support_t& row, std::uint16_t product_id) {
    return std::find(row.product_ids.begin(), row.product_ids.end(), product_id) != row.product_ids.end();
}

}  // namespace

const std::vector<rtx_feature_t>& rtx_feature_records() {
    using namespace flag_patterns;
    const auto* base = &rtx_device_version;
    const auto* dongle = &rtx_dongle_version;
    // Minimum module firmware; feature, control, category, allowed values, lock mode, reboot mode, flag bytes.
    static const std::vector<rtx_feature_t> records{
        {base, describe(F::PSTN, C::List, K::DeskPhoneMode, {V::PSTNManualOrHandsetLifter, V::PSTNStandardDHSG, V::PSTNStandardMSH, V::PSTNFastLink}, 1, 2)},
        {base, describe(F::EHSMode, C::List, K::DeskPhoneMode, {V::EHSModeStandardDHSG, V::EHSModeSiemensOptipointEHS, V::EHSModePanasonicEHS}, 0, 2)},
        {base, describe(F::RadioRange, C::List, K::Connectivity, {V::RadioRangeShortRange, V::RadioRangeLongRange}, 1, 2)},
        {dongle, describe(F::RadioRange, C::List, K::Connectivity, {V::RadioRangeShortRange, V::RadioRangeLongRange}, 0, 2)},
        {base, describe(F::AutoLink, C::Toggle, K::Connectivity, {V::AutoLinkON, V::AutoLinkOFF}, 1, 2)},
        {base, describe(F::AudioTransmission, C::List, K::Connectivity, {V::AudioTransmissionWideBand, V::AudioTransmissionNarrowBand}, 1, 2)},
        {dongle, describe(F::AudioTransmission, C::List, K::Connectivity, {V::AudioTransmissionWideBand, V::AudioTransmissionNarrowBand}, 0, 2)},
        {base, describe(F::VolumeLimiter, C::List, K::CallAndAudio, {V::VolumeLimiterStandard, V::VolumeLimiterLimiter}, 1, 2)},
        {base, describe(F::USBAutoAudio, C::Toggle, K::CallAndAudio, {V::USBAutoAudioON, V::USBAutoAudioOFF}, 0, 2)},
        {dongle, describe(F::USBAutoAudio, C::Toggle, K::CallAndAudio, {V::USBAutoAudioON, V::USBAutoAudioOFF}, 0, 2)},
        {base, describe(F::DisableCallControl, C::Toggle, K::CallAndAudio, {V::DisableCallControlON, V::DisableCallControlOFF}, 0, 0, mode_change)},
        {base, describe(F::Ringtone, C::List, K::SoundsAndNotifications, {V::RingtoneOFF, V::RingtoneRingtone1, V::RingtoneRingtone2, V::RingtoneRingtone3}, 1, 2)},
        {base, describe(F::BoostCharge, C::Button, K::Internal, {V::BoostChargeON, V::BoostChargeOFF}, 1, 2, action)},
        {&rtx_mute_tone_fw, describe(F::MuteTone, C::Toggle, K::CallAndAudio, {V::MuteToneON, V::MuteToneOFF}, 0, 2)},
        {&rtx_always_open_audio_link_fw, describe(F::AlwaysOpenAudioLink, C::Toggle, K::Connectivity, {V::AlwaysOpenAudioLinkON, V::AlwaysOpenAudioLinkOFF}, 0, 2)},
        {base, describe(F::RestoreLockedSettings, C::Button, K::Global, {}, 0, 2, action)},
        {dongle, describe(F::AudioLimiter, C::List, K::CallAndAudio, {V::AudioLimiterDisabled, V::AudioLimiterEU, V::AudioLimiterAU}, 0, 2)},
    };
    return records;
}

const std::vector<rtx_product_support_t>& rtx_product_support_table() {
    static const std::vector<rtx_product_support_t> table = [] {
        const auto& r = rtx_feature_records();
        const auto pick = [&r](std::initializer_list<record_index_e> indexes) {
            std::vector<rtx_feature_t> features;
            for (const auto index : indexes) {
                features.push_back(r[index]);
            }
            return features;
        };
        return std::vector<rtx_product_support_t>{
            {{0x0077, 0x0076, 0x007C, 0x007B, 0x0078, 0x0045, 0x00A2, 0x00AE, 0x00A4, 0x00A5, 0x00A7, 0x00AA},
             pick({pstn, ehs_mode, radio_range_a, auto_link, audio_transmission_a, volume_limiter, usb_auto_audio_a,
                   disable_call_control, boost_charge, mute_tone, restore_locked_settings})},
            {{0x00A3, 0x0079, 0x0080, 0x007A, 0x007F, 0x00A8, 0x00A9},
             pick({ringtone, radio_range_a, auto_link, audio_transmission_a, volume_limiter, usb_auto_audio_a,
                   disable_call_control, boost_charge, mute_tone, restore_locked_settings})},
            {{0x009C}, pick({radio_range_b, audio_limiter, usb_auto_audio_b, audio_transmission_b, always_open_audio_link})},
        };
    }();
    return table;
}

feature_lookup_t<rtx_feature_t> rtx_feature_properties(std::uint16_t product_id, device_feature_e feature) {
    for (const auto& row : rtx_product_support_table()) {
        if (!names(row, product_id)) {
            continue;
        }
        for (const auto& record : row.features) {
            if (record.description.feature == feature) {
                return {&record, result_e::Success};
            }
        }
    }
    return {};
}

std::vector<device_feature_e> rtx_list_of_features(std::uint16_t product_id, const rtx_firmware_test_t& reaches) {
    std::vector<device_feature_e> features;
    for (const auto& row : rtx_product_support_table()) {
        if (!names(row, product_id)) {
            continue;
        }
        for (const auto& record : row.features) {
            if (reaches(*record.min_firmware)) {
                features.push_back(record.description.feature);
            }
        }
    }
    return features;
}

std::vector<feature_value_e> rtx_list_of_values(std::uint16_t product_id, device_feature_e feature) {
    std::vector<feature_value_e> values;
    for (const auto& row : rtx_product_support_table()) {
        if (!names(row, product_id)) {
            continue;
        }
        for (const auto& record : row.features) {
            if (record.description.feature == feature) {
                values.insert(values.end(), record.description.values.begin(), record.description.values.end());
            }
        }
    }
    return values;
}

bool rtx_supports_settings(std::uint16_t product_id) {
    const auto& table = rtx_product_support_table();
    return std::any_of(table.begin(), table.end(), [product_id](const auto& row) { return names(row, product_id); });
}

}  // namespace ulvor::dci
