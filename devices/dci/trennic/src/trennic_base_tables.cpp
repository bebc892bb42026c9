#include "dci/trennic/trennic_base_tables.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "dci/trennic/trennic_versions.h"

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;
using C = feature_control_type_e;
using K = device_feature_category_e;

// The base's records by feature; the table rows copy them.
const feature_description_t& record(device_feature_e feature) {
    for (const auto& description : trennic_base_feature_records()) {
        if (description.feature == feature) {
            return description;
        }
    }
    throw std::logic_error("no Trennic base record for the feature");
}

std::vector<feature_description_t> records(std::initializer_list<device_feature_e> features) {
    std::vector<feature_description_t> list;
    for (const auto feature : features) {
        list.push_back(record(feature));
    }
    return list;
}

// Tests one version text: 0 passes, else the answer the row gives.
result_e test_version(const FirmwareVersion& version, const std::string& text, std::int32_t bound_mode) {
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

bool at_least_teams_modes(const FirmwareVersion& firmware) {
    return firmware.is_valid() && firmware.family() == trennic_teams_modes_fw.family() &&
           firmware >= trennic_teams_modes_fw;
}

// A key value of one byte that names one of the row's values.
struct byte_value_t {
    std::uint32_t key_value;
    feature_value_e value;
};

// Key values of 1, 2 or 4 bytes, little-endian, each naming one value.
trennic_setting_access_t listed(device_feature_e feature, std::uint16_t key, std::uint16_t size, bool reboots,
                                std::vector<byte_value_t> values) {
    const auto width = size;
    auto decode = [values, width](const trennic_key_buffer_t& buffer) {
        std::uint32_t key_value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            key_value |= static_cast<std::uint32_t>(buffer[i]) << (8 * i);
        }
        for (const auto& v : values) {
            if (v.key_value == key_value) {
                return v.value;
            }
        }
        return feature_value_e::Undefined;
    };
    auto encode = [values, width](feature_value_e value, trennic_key_buffer_t& buffer) {
        for (const auto& v : values) {
            if (v.value == value) {
                for (std::size_t i = 0; i < width; ++i) {
                    buffer[i] = static_cast<unsigned char>(v.key_value >> (8 * i));
                }
                return result_e::Success;
            }
        }
        return result_e::InvalidParameter;
    };
    return {feature, key, size, reboots, std::move(decode), std::move(encode)};
}

// One byte: `first_byte` reads as `first`, any other byte as `second`; writing `second`
// writes `second_byte`.
trennic_setting_access_t two_state(device_feature_e feature, std::uint16_t key, bool reboots, unsigned char first_byte,
                                   feature_value_e first, unsigned char second_byte, feature_value_e second) {
    auto decode = [=](const trennic_key_buffer_t& buffer) { return buffer[0] == first_byte ? first : second; };
    auto encode = [=](feature_value_e value, trennic_key_buffer_t& buffer) {
        if (value == first) {
            buffer[0] = first_byte;
        } else if (value == second) {
            buffer[0] = second_byte;
        } else {
            return result_e::InvalidParameter;
        }
        return result_e::Success;
    };
    return {feature, key, 1, reboots, std::move(decode), std::move(encode)};
}

std::vector<trennic_setting_access_t> make_access_table() {
    std::vector<trennic_setting_access_t> table;
    table.push_back(listed(F::DeskPhoneMode, 0x20, 1, true,
                           {{0, V::ManualOrHeadsetLifter}, {2, V::DHSGMode}, {4, V::OptiPointMode},
                            {5, V::PanasonicMode}, {7, V::MSHMode}, {8, V::AutoLink}}));
    table.push_back(listed(F::RadioRange, 0x21, 1, false,
                           {{0, V::RadioRangeLongRange}, {1, V::RadioRangeMediumRange}, {2, V::RadioRangeShortRange}}));
    table.push_back(listed(F::CallAnswering, 0x22, 1, true, {{0, V::ManualHook}, {1, V::FastLink}, {2, V::AutoHook}}));
    table.push_back(listed(F::AudioQuality, 0x23, 1, true,
                           {{0, V::SuperWideband}, {1, V::Wideband}, {2, V::Narrowband}, {3, V::WidebandHighDensity}}));
    table.push_back(two_state(F::NarrowBand, 0x27, false, 1, V::NarrowbandEnabled, 0, V::NarrowbandDisabled));
    table.push_back(listed(F::AudioLimiter, 0x24, 1, false,
                           {{0, V::AudioLimiterDisabled}, {1, V::AudioLimiterEU}, {2, V::AudioLimiterAU}}));
    table.push_back(two_state(F::USBAutoAudio, 0x28, false, 0, V::USBAutoAudioON, 1, V::USBAutoAudioOFF));
    table.push_back(listed(F::Ringtone, 0x26, 1, false,
                           {{0, V::RingtoneRingtone1}, {1, V::RingtoneRingtone2}, {2, V::RingtoneRingtone3}}));
    table.push_back(listed(F::RingtoneVolume, 0x25, 1, false,
                           {{0, V::RingtoneHigh}, {1, V::RingtoneLow}, {2, V::RingtoneOff}, {3, V::RingtoneVeryLow},
                            {4, V::RingtoneMedium}}));
    table.push_back(two_state(F::CarbonMicInterface, 0x2A, false, 1, V::CarbonMicEnabled, 0, V::CarbonMicDisabled));
    table.push_back(two_state(F::MultipleHSConferencing, 0x2D, false, 0, V::MultipleHeadsetConfEnabled, 1,
                              V::MultipleHeadsetConfDisabled));
    table.push_back(two_state(F::USBPort, 0x2E, true, 0, V::USBPortEnabled, 1, V::USBPortDisabled));
    table.push_back(two_state(F::CallMerging, 0x3E, false, 1, V::CallMergingEnabled, 0, V::CallMergingDisabled));
    table.push_back(two_state(F::MusicStreamIndication, 0x3F, false, 1, V::MusicStreamIndEnabled, 0,
                              V::MusicStreamIndDisabled));
    table.push_back(two_state(F::MasterReset, 0x40, false, 0, V::MasterResetEnabled, 1, V::MasterResetDisabled));
    table.push_back(two_state(F::HIDCommand, 0x2B, true, 0, V::HIDCommandEnabled, 1, V::HIDCommandDisabled));
    table.push_back(two_state(F::CallOnHold, 0x42, false, 1, V::CallOnHoldEnabled, 0, V::CallOnHoldDisabled));
    table.push_back(two_state(F::CallHandleOnDock, 0x46, false, 0, V::CallHandleOnDockEndCall, 1,
                              V::CallHandleOnDockTransferToMobile));
    {
        // Read-only: the base decides its Teams mode itself.
        auto teams = listed(F::TeamsEnabled, 0x47, 1, false,
                            {{0, V::TeamsLegacyMode}, {1, V::TeamsTeamsMode}, {2, V::TeamsAutodetectMode}});
        teams.encode = [](feature_value_e, trennic_key_buffer_t&) { return result_e::InvalidParameter; };
        table.push_back(std::move(teams));
    }
    table.push_back(listed(F::TeamsMMIMode, 0x48, 1, true,
                           {{0, V::TeamsMMILegacyMode}, {1, V::TeamsMMITeamsMode}, {2, V::TeamsMMIAutodetectMode}}));
    {
        // Bit 0 of the first byte; enabling writes 9 (bits 0 and 3).
        trennic_setting_access_t auto_answer{F::AutoAnswer, 0x39, 2, false, nullptr, nullptr};
        auto_answer.decode = [](const trennic_key_buffer_t& buffer) {
            return (buffer[0] & 0x01) ? V::AutoAnswerEnabled : V::AutoAnswerDisabled;
        };
        auto_answer.encode = [](feature_value_e value, trennic_key_buffer_t& buffer) {
            if (value == V::AutoAnswerEnabled) {
                buffer[0] = 9;
            } else if (value == V::AutoAnswerDisabled) {
                buffer[0] = 0;
            } else {
                return result_e::InvalidParameter;
            }
            return result_e::Success;
        };
        table.push_back(std::move(auto_answer));
    }
    table.push_back(two_state(F::VoicePrompts, 0x3D, false, 1, V::VoicePromptsEnabled, 0, V::VoicePromptsDisabled));
    // Seconds until the headset switches itself off.
    table.push_back(listed(F::AutoPowerOff, 0x41, 4, false,
                           {{0, V::AutoPowerOffDisabled}, {1800, V::AutoPowerOff30m}, {3600, V::AutoPowerOff1h},
                            {7200, V::AutoPowerOff2h}, {21600, V::AutoPowerOff6h}, {43200, V::AutoPowerOff12h}}));
    {
        // Bit 0 of the 16-bit value.
        trennic_setting_access_t boom_arm{F::BoomArmPlacement, 0x11, 2, false, nullptr, nullptr};
        boom_arm.decode = [](const trennic_key_buffer_t& buffer) {
            return (buffer[0] & 0x01) ? V::BoomArmPlacementLeft : V::BoomArmPlacementRight;
        };
        boom_arm.encode = [](feature_value_e value, trennic_key_buffer_t& buffer) {
            if (value == V::BoomArmPlacementLeft) {
                buffer[0] = 1;
            } else if (value == V::BoomArmPlacementRight) {
                buffer[0] = 0;
            } else {
                return result_e::InvalidParameter;
            }
            buffer[1] = 0;
            return result_e::Success;
        };
        table.push_back(std::move(boom_arm));
    }
    return table;
}

}  // namespace

const std::vector<feature_description_t>& trennic_base_feature_records() {
    using namespace flag_patterns;
    // Feature, control, category, allowed values, lock mode, reboot mode, flag bytes.
    static const std::vector<feature_description_t> records{
        describe(F::VoicePrompts, C::Toggle, K::SoundsAndNotifications, {V::VoicePromptsEnabled, V::VoicePromptsDisabled}, 0, 2),
        describe(F::CallMerging, C::Toggle, K::CallAndAudio, {V::CallMergingEnabled, V::CallMergingDisabled}, 0, 2),
        describe(F::AudioLimiter, C::List, K::CallAndAudio, {V::AudioLimiterDisabled, V::AudioLimiterEU, V::AudioLimiterAU}, 1, 2),
        describe(F::RadioRange, C::List, K::Connectivity, {V::RadioRangeShortRange, V::RadioRangeMediumRange, V::RadioRangeLongRange}, 1, 2),
        describe(F::USBAutoAudio, C::Toggle, K::CallAndAudio, {V::USBAutoAudioON, V::USBAutoAudioOFF}, 0, 2),
        describe(F::Ringtone, C::List, K::SoundsAndNotifications, {V::RingtoneRingtone1, V::RingtoneRingtone2, V::RingtoneRingtone3}, 1, 2),
        describe(F::RestoreLockedSettings, C::Button, K::Global, {}, 0, 2, action),
        describe(F::DeskPhoneMode, C::List, K::DeskPhoneMode, {V::DHSGMode, V::ManualOrHeadsetLifter, V::OptiPointMode, V::PanasonicMode, V::MSHMode, V::AutoLink}, 1, 0),
        describe(F::CallAnswering, C::List, K::CallAndAudio, {V::ManualHook, V::FastLink, V::AutoHook}, 1, 0),
        describe(F::AudioQuality, C::List, K::CallAndAudio, {V::SuperWideband, V::Wideband, V::WidebandHighDensity, V::Narrowband}, 1, 0),
        describe(F::NarrowBand, C::Toggle, K::Connectivity, {V::NarrowbandEnabled, V::NarrowbandDisabled}, 0, 2),
        describe(F::RingtoneVolume, C::List, K::SoundsAndNotifications, {V::RingtoneOff, V::RingtoneVeryLow, V::RingtoneLow, V::RingtoneMedium, V::RingtoneHigh}, 1, 2),
        describe(F::CarbonMicInterface, C::Toggle, K::CallAndAudio, {V::CarbonMicEnabled, V::CarbonMicDisabled}, 0, 2),
        describe(F::MultipleHSConferencing, C::Toggle, K::Connectivity, {V::MultipleHeadsetConfEnabled, V::MultipleHeadsetConfDisabled}, 0, 2),
        describe(F::USBPort, C::Toggle, K::Connectivity, {V::USBPortEnabled, V::USBPortDisabled}, 0, 0),
        describe(F::MusicStreamIndication, C::Toggle, K::SoundsAndNotifications, {V::MusicStreamIndEnabled, V::MusicStreamIndDisabled}, 0, 2),
        describe(F::MasterReset, C::Toggle, K::General, {V::MasterResetEnabled, V::MasterResetDisabled}, 0, 2, mode_change),
        describe(F::HIDCommand, C::Toggle, K::Connectivity, {V::HIDCommandEnabled, V::HIDCommandDisabled}, 0, 0),
        describe(F::BusylightPattern, C::List, K::Internal, {V::BusylightAvailable, V::BusylightAway, V::BusylightBeRightBack, V::BusylightBusy, V::BusylightDoNotDisturb, V::BusylightGreen, V::BusylightIdle, V::BusylightMeeting, V::BusylightMusic, V::BusylightOff, V::BusylightPresenting, V::BusylightRed, V::BusylightRelease, V::BusylightYellow}, 0, 2, value_action),
        describe(F::BusylightEvent, C::List, K::Internal, {V::BusylightIncommingMessage, V::BusylightOutlookReminder}, 0, 2, value_action),
        describe(F::CallOnHold, C::Toggle, K::CallAndAudio, {V::CallOnHoldEnabled, V::CallOnHoldDisabled}, 0, 2),
        describe(F::CallHandleOnDock, C::List, K::CallAndAudio, {V::CallHandleOnDockEndCall, V::CallHandleOnDockTransferToMobile}, 0, 2),
        describe(F::AutoAnswer, C::Toggle, K::CallAndAudio, {V::AutoAnswerEnabled, V::AutoAnswerDisabled}, 0, 2),
        describe(F::AutoPowerOff, C::List, K::General, {V::AutoPowerOff12h, V::AutoPowerOff6h, V::AutoPowerOff2h, V::AutoPowerOff1h, V::AutoPowerOff30m, V::AutoPowerOffDisabled}, 0, 2),
        describe(F::BoomArmPlacement, C::List, K::General, {V::BoomArmPlacementLeft, V::BoomArmPlacementRight}, 0, 2),
        describe(F::BatteryStatus, C::Battery, K::Battery, {V::BatteryStatusInformation}, 0, 2, status),
        describe(F::Sidetone, C::Volume, K::CallAndAudio, {V::VolumeSetting}, 0, 2),
        describe(F::TeamsEnabled, C::List, K::Internal, {V::TeamsLegacyMode, V::TeamsTeamsMode, V::TeamsAutodetectMode}, 0, 2),
        describe(F::TeamsMMIMode, C::List, K::Connectivity, {V::TeamsMMILegacyMode, V::TeamsMMITeamsMode, V::TeamsMMIAutodetectMode}, 0, 0),
    };
    return records;
}

const std::vector<trennic_product_support_t>& trennic_base_feature_table() {
    static const std::vector<trennic_product_support_t> table = [] {
        const std::vector<std::uint16_t> bases{0x0054, 0x00B7, 0x00BB, 0x0052, 0x00B8, 0x00BC};
        // Product ids, minimum base firmware, minimum second version, records, bound mode.
        return std::vector<trennic_product_support_t>{
            {bases, "", "",
             records({F::RadioRange, F::CallAnswering, F::AudioQuality, F::NarrowBand, F::AudioLimiter, F::USBAutoAudio,
                      F::Ringtone, F::RingtoneVolume, F::CarbonMicInterface, F::MultipleHSConferencing, F::USBPort,
                      F::VoicePrompts, F::CallMerging, F::MasterReset, F::HIDCommand, F::BusylightPattern,
                      F::BusylightEvent, F::CallOnHold, F::RestoreLockedSettings}),
             0},
            {{0x0054, 0x00BB, 0x0052, 0x00BC}, "", "", records({F::MusicStreamIndication}), 0},
            {bases, "2.2.31", "", records({F::DeskPhoneMode}), 0},
            {bases, "1.9.51", "", records({F::CallHandleOnDock}), 0},
            {bases, trennic_teams_modes_fw.to_string(), "", records({F::TeamsEnabled, F::TeamsMMIMode}), 0},
            {{0x00CE}, "", "", records({F::AutoAnswer, F::VoicePrompts, F::AutoPowerOff, F::Sidetone}), 0},
            {{0x00CF, 0x00D0}, "", "",
             records({F::AutoAnswer, F::VoicePrompts, F::AutoPowerOff, F::BoomArmPlacement, F::Sidetone}), 0},
            {{0x00CE, 0x00CF, 0x00D0}, "", "2.3.69", records({F::BatteryStatus}), 0},
        };
    }();
    return table;
}

feature_lookup_t<feature_description_t> find_trennic_base_feature(const trennic_base_versions_t& base,
                                                                  device_feature_e feature,
                                                                  ITrennicBaseFeatureQueries& queries) {
    feature_lookup_t<feature_description_t> answer;
    for (const auto& row : trennic_base_feature_table()) {
        const auto record = std::find_if(row.features.begin(), row.features.end(),
                                         [feature](const auto& description) { return description.feature == feature; });
        if (record == row.features.end()) {
            continue;
        }
        auto verdict = std::find(row.product_ids.begin(), row.product_ids.end(), base.product_id) != row.product_ids.end()
                           ? result_e::Success
                           : result_e::FeatureUnsupported;
        if (verdict == result_e::Success) {
            verdict = test_version(base.firmware, row.min_firmware, row.bound_mode);
        }
        if (verdict == result_e::Success) {
            verdict = test_version(base.second_version, row.min_second_version, row.bound_mode);
        }
        if (verdict != result_e::Success) {
            if (verdict == result_e::SettingRequiresFwUpdate) {
                answer.result = verdict;
            }
            continue;
        }
        if (feature == F::MusicStreamIndication) {
            const bool offered = at_least_teams_modes(base.firmware)
                                     ? queries.is_teams_legacy_mode_enabled()
                                     : (base.product_id == 0x0054 || base.product_id == 0x0052);
            return offered ? feature_lookup_t<feature_description_t>{&*record, result_e::Success}
                           : feature_lookup_t<feature_description_t>{};
        }
        if (feature == F::TeamsMMIMode) {
            const bool offered = at_least_teams_modes(base.firmware) && queries.is_teams_auto_detect_mode_enabled();
            return offered ? feature_lookup_t<feature_description_t>{&*record, result_e::Success}
                           : feature_lookup_t<feature_description_t>{};
        }
        return {&*record, result_e::Success};
    }
    return answer;
}

const std::vector<trennic_setting_access_t>& trennic_setting_access_table() {
    static const std::vector<trennic_setting_access_t> table = make_access_table();
    return table;
}

const trennic_setting_access_t* find_trennic_setting_access(device_feature_e feature) {
    for (const auto& row : trennic_setting_access_table()) {
        if (row.feature == feature) {
            return &row;
        }
    }
    return nullptr;
}

bool is_trennic_key_locked(std::span<const std::uint8_t> lock_bitmap, std::uint16_t key) {
    const std::size_t byte = key / 8;
    return byte < lock_bitmap.size() && ((lock_bitmap[byte] >> (key % 8)) & 0x01) != 0;
}

}  // namespace ulvor::dci
