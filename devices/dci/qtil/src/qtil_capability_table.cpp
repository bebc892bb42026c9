#include "dci/qtil/qtil_capability_table.h"

#include <stdexcept>

namespace ulvor::dci {

namespace {

using F = device_feature_e;
using V = feature_value_e;
using C = feature_control_type_e;
using K = device_feature_category_e;
using G = device_feature_group_e;
using R = qtil_record_e;

std::vector<qtil_feature_t> make_records() {
    struct entry_t {
        qtil_record_e record;
        feature_description_t description;
    };
    // Feature, control, category, allowed values, lock mode, reboot mode, flag bytes, group.
    const std::vector<entry_t> entries{
        {qtil_record_e::audio_mode_boot, describe(F::AudioMode, C::List, K::CallAndAudio, {V::AudioModeHeadset, V::AudioModeSpeakerphone}, 0, 0, flag_patterns::mode_change)},
        {qtil_record_e::audio_mode_dongle, describe(F::AudioMode, C::List, K::CallAndAudio, {V::AudioModeHeadset, V::AudioModeSpeakerphone}, 0, 0, flag_patterns::mode_change)},
        {qtil_record_e::dictation_mode_pskey, describe(F::DictationMode, C::Toggle, K::CallAndAudio, {V::DictationModeEnabled, V::DictationModeDisabled}, 0, 0, flag_patterns::mode_change)},
        {qtil_record_e::dictation_mode_command, describe(F::DictationMode, C::Toggle, K::CallAndAudio, {V::DictationModeEnabled, V::DictationModeDisabled}, 0, 0, flag_patterns::mode_change)},
        {qtil_record_e::EnterPairingMode, describe(F::EnterPairingMode, C::Button, K::Connectivity, {}, 0, 2, flag_patterns::action)},
        {qtil_record_e::clear_pairing_list_all, describe(F::ClearPairingList, C::Button, K::Connectivity, {}, 0, 2, flag_patterns::applied_last_action)},
        {qtil_record_e::clear_pairing_list_unlocked, describe(F::ClearPairingList, C::Button, K::Connectivity, {}, 2, 2, flag_patterns::applied_last_action)},
        {qtil_record_e::PCSoundPriority, describe(F::PCSoundPriority, C::List, K::SoundsAndNotifications, {V::PCSoundPriorityLow, V::PCSoundPriorityNormal}, 2, 2, flag_patterns::setting)},
        {qtil_record_e::voice_prompt_language_3, describe(F::CurrentLanguage, C::List, K::SoundsAndNotifications, {V::EnglishLanguage, V::GermanLanguage, V::FrenchLanguage}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::voice_prompt_language_7, describe(F::CurrentLanguage, C::List, K::SoundsAndNotifications, {V::EnglishLanguage, V::GermanLanguage, V::FrenchLanguage, V::SpanishLanguage, V::ChineseLanguage, V::JapaneseLanguage, V::KoreanLanguage}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::voice_prompt_language_8, describe(F::CurrentLanguage, C::List, K::SoundsAndNotifications, {V::EnglishLanguage, V::GermanLanguage, V::FrenchLanguage, V::SpanishLanguage, V::ChineseLanguage, V::JapaneseLanguage, V::RussianLanguage, V::KoreanLanguage}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BluetoothMode, describe(F::BluetoothMode, C::Toggle, K::Connectivity, {V::BluetoothEnabled, V::BluetoothDisabled}, 0, 2, flag_patterns::mode_change)},
        {qtil_record_e::usage_mode_mmi_lock, describe(F::UsageMode, C::List, K::General, {V::UsageModePersonal, V::UsageModeShared}, 2, 2, flag_patterns::applied_last)},
        {qtil_record_e::usage_mode, describe(F::UsageMode, C::List, K::General, {V::UsageModePersonal, V::UsageModeShared}, 0, 2, flag_patterns::applied_last)},
        {qtil_record_e::audio_notifications_mmi_lock, describe(F::AudioNotifications, C::List, K::SoundsAndNotifications, {V::AudioNotificationsOff, V::AudioNotificationsTones, V::AudioNotificationsVoicePrompts}, 2, 2, flag_patterns::setting)},
        {qtil_record_e::audio_notifications_extended, describe(F::AudioNotifications, C::List, K::SoundsAndNotifications, {V::AudioNotificationsTonesAndVoicePrompts, V::AudioNotificationsDoNotDisturb}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::voice_prompts_mmi_lock, describe(F::VoicePrompts, C::Toggle, K::SoundsAndNotifications, {V::VoicePromptsEnabled, V::VoicePromptsDisabled}, 2, 2, flag_patterns::setting)},
        {qtil_record_e::voice_prompts, describe(F::VoicePrompts, C::Toggle, K::SoundsAndNotifications, {V::VoicePromptsEnabled, V::VoicePromptsDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::CallMerging, describe(F::CallMerging, C::Toggle, K::CallAndAudio, {V::CallMergingEnabled, V::CallMergingDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::RingtoneToggle, describe(F::RingtoneToggle, C::Toggle, K::SoundsAndNotifications, {V::RingtoneToggleOn, V::RingtoneToggleOff}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BTName, describe(F::BTName, C::Text, K::Connectivity, {}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::factory_reset_internal, describe(F::FactoryReset, C::Button, K::Internal, {}, 0, 1, flag_patterns::reset_action)},
        {qtil_record_e::factory_reset_mmi_lock, describe(F::FactoryReset, C::Button, K::General, {}, 2, 1, flag_patterns::reset_action)},
        {qtil_record_e::BluetoothMultipoint, describe(F::BluetoothMultipoint, C::Toggle, K::Connectivity, {V::BluetoothMultipointEnabled, V::BluetoothMultipointDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::AudioLimiter, describe(F::AudioLimiter, C::List, K::CallAndAudio, {V::AudioLimiterDisabled, V::AudioLimiterEU, V::AudioLimiterAU}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::ANCState, describe(F::ANCState, C::Toggle, K::CallAndAudio, {V::ANCStateOn, V::ANCStateOff}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::OptimizedMic, describe(F::OptimizedMic, C::Toggle, K::CallAndAudio, {V::OptimizedMicEnabled, V::OptimizedMicDisabled}, 2, 2, flag_patterns::setting)},
        {qtil_record_e::VirtualSoundMode, describe(F::VirtualSoundMode, C::Toggle, K::SoundsAndNotifications, {V::VirtualSoundModeOn, V::VirtualSoundModeOff}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::AutoPowerOff, describe(F::AutoPowerOff, C::List, K::General, {V::AutoPowerOffDisabled, V::AutoPowerOff1h, V::AutoPowerOff2h, V::AutoPowerOff6h}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BoomArmPlacement, describe(F::BoomArmPlacement, C::List, K::General, {V::BoomArmPlacementLeft, V::BoomArmPlacementRight}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::battery_status_legacy, describe(F::BatteryStatus, C::Battery, K::Battery, {V::BatteryStatusInformation}, 0, 2, flag_patterns::status)},
        {qtil_record_e::battery_status_new, describe(F::BatteryStatus, C::Battery, K::Battery, {V::BatteryStatusInformation}, 0, 2, flag_patterns::status)},
        {qtil_record_e::Sidetone, describe(F::Sidetone, C::Volume, K::CallAndAudio, {V::VolumeSetting}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::PairingList, describe(F::PairingList, C::PairingList, K::Connectivity, {pairing_list_value_marker}, 0, 2, flag_patterns::status, G::PairingList)},
        {qtil_record_e::RemovePairedDevice, describe(F::RemovePairedDevice, C::Button, K::Internal, {bd_address_value_marker}, 0, 2, flag_patterns::value_action)},
        {qtil_record_e::LockPairedDevice, describe(F::LockPairedDevice, C::Button, K::Internal, {bd_address_value_marker}, 0, 2, flag_patterns::value_action)},
        {qtil_record_e::UnlockPairedDevice, describe(F::UnlockPairedDevice, C::Button, K::Internal, {bd_address_value_marker}, 0, 2, flag_patterns::value_action)},
        {qtil_record_e::MuteOnWearing, describe(F::MuteOnWearing, C::Toggle, K::General, {V::MuteOnWearingEnabled, V::MuteOnWearingDisabled}, 0, 2, flag_patterns::setting, G::MuteCallTrigger)},
        {qtil_record_e::CallControlOnWearing, describe(F::CallControlOnWearing, C::Toggle, K::CallAndAudio, {V::CallControlOnWearingEnabled, V::CallControlOnWearingDisabled}, 0, 2, flag_patterns::setting, G::AnswerCallTrigger)},
        {qtil_record_e::MusicOnWearing, describe(F::MusicOnWearing, C::Toggle, K::General, {V::MusicOnWearingEnabled, V::MusicOnWearingDisabled}, 0, 2, flag_patterns::setting, G::SmartPauseTrigger)},
        {qtil_record_e::SoundNormalizer, describe(F::SoundNormalizer, C::Toggle, K::SoundsAndNotifications, {V::SoundNormalizerEnabled, V::SoundNormalizerDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::SoundDuringCall, describe(F::SoundDuringCall, C::Toggle, K::SoundsAndNotifications, {V::SoundDuringCallDisabled, V::SoundDuringCallEnabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BoomArmMute, describe(F::BoomArmMute, C::Toggle, K::General, {V::BoomArmMuteEnabled, V::BoomArmMuteDisabled}, 0, 2, flag_patterns::setting, G::MuteCallTrigger)},
        {qtil_record_e::BoomArmAnswerCall, describe(F::BoomArmAnswerCall, C::Toggle, K::CallAndAudio, {V::BoomArmAnswerCallEnabled, V::BoomArmAnswerCallDisabled}, 0, 2, flag_patterns::setting, G::AnswerCallTrigger)},
        {qtil_record_e::anc_mode_grouped, describe(F::ANCMode, C::List, K::CallAndAudio, {V::ANCModeOff, V::ANCModeOn, V::ANCModeTalkThrough}, 0, 2, flag_patterns::setting, G::Anc)},
        {qtil_record_e::anc_mode, describe(F::ANCMode, C::List, K::CallAndAudio, {V::ANCModeOff, V::ANCModeOn, V::ANCModeTalkThrough}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::AdjustableANCLevel, describe(F::AdjustableANCLevel, C::Slider, K::CallAndAudio, {V::SliderSetting}, 0, 2, flag_patterns::setting, G::Anc)},
        {qtil_record_e::AdjustableTalkThroughLevel, describe(F::AdjustableTalkThroughLevel, C::Slider, K::CallAndAudio, {V::SliderSetting}, 0, 2, flag_patterns::setting, G::Anc)},
        {qtil_record_e::TalkWhileMuteLed, describe(F::TalkWhileMuteLed, C::Toggle, K::SoundsAndNotifications, {V::TalkWhileMuteLedEnabled, V::TalkWhileMuteLedDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::AllowNotificationsToInterruptMusic, describe(F::AllowNotificationsToInterruptMusic, C::List, K::SoundsAndNotifications, {V::AllowNotificationsToInterruptMusicEnabled, V::AllowNotificationsToInterruptMusicDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::TalkThroughInCall, describe(F::TalkThroughInCall, C::Toggle, K::CallAndAudio, {V::TalkThroughInCallDisabled, V::TalkThroughInCallEnabled}, 0, 2, flag_patterns::setting, G::Anc)},
        {qtil_record_e::AdaptiveANC, describe(F::AdaptiveANC, C::Toggle, K::CallAndAudio, {V::AdaptiveANCEnabled, V::AdaptiveANCDisabled}, 0, 2, flag_patterns::setting, G::Anc)},
        {qtil_record_e::DockUndockAnswersCall, describe(F::DockUndockAnswersCall, C::Toggle, K::Internal, {V::DockUndockAnswersCallEnabled, V::DockUndockAnswersCallDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::DockUndockEndsCall, describe(F::DockUndockEndsCall, C::Toggle, K::Internal, {V::DockUndockEndsCallEnabled, V::DockUndockEndsCallDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::ProductionReset, describe(F::ProductionReset, C::Button, K::General, {}, 0, 1, flag_patterns::reset_action)},
        {qtil_record_e::OutOfRangeNotification, describe(F::OutOfRangeNotification, C::Toggle, K::SoundsAndNotifications, {V::OutOfRangeNotificationEnabled, V::OutOfRangeNotificationDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::SpeechEnhancement, describe(F::SpeechEnhancement, C::Toggle, K::CallAndAudio, {V::SpeechEnhancementEnabled, V::SpeechEnhancementDisabled}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BusylightState, describe(F::BusylightState, C::List, K::SoundsAndNotifications, {V::BusylightStateAuto, V::BusylightStateBusy, V::BusylightStateFree}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::RingtoneType, describe(F::RingtoneType, C::Toggle, K::SoundsAndNotifications, {V::DeviceBuiltinRingtoneType, V::SoftphoneRingtoneType}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::SoundPreset, describe(F::SoundPreset, C::List, K::SoundsAndNotifications, {V::SoundPreset_0, V::SoundPreset_1, V::SoundPreset_2, V::SoundPreset_3, V::SoundPreset_4}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::AutoPausePCMusic, describe(F::AutoPausePCMusic, C::Toggle, K::CallAndAudio, {V::AutoPausePCMusicEnable, V::AutoPausePCMusicDisable}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::SetPostUpdateLED, describe(F::SetPostUpdateLED, C::Button, K::Internal, {}, 0, 2, flag_patterns::action)},
        {qtil_record_e::DisableButtonControls, describe(F::DisableButtonControls, C::List, K::General, {V::DisableNonAncButtonControlsOn, V::DisableButtonControlsOff}, 0, 2, flag_patterns::setting)},
        {qtil_record_e::BluetoothRoleSwitch, describe(F::BluetoothRoleSwitch, C::List, K::Internal, {V::BluetoothRoleSwitchAuto, V::BluetoothRoleSwitchNever, V::BluetoothRoleSwitchAlways}, 0, 2, flag_patterns::setting)},
    };
    std::vector<qtil_feature_t> records;
    records.reserve(entries.size());
    for (const auto& entry : entries) {
        if (static_cast<std::size_t>(entry.record) != records.size()) {
            throw std::logic_error("qtil feature records out of order");
        }
        records.push_back({entry.description, {}, {}, entry.record});
    }
    return records;
}

FirmwareVersion qtil_sw(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    return FirmwareVersion::qtil_sw(a, b, c);
}

product_support_t<qtil_feature_t> row(const std::vector<std::uint16_t>& product_ids,
                                      std::vector<version_range_t> firmware,
                                      std::optional<FirmwareVersion> protocol,
                                      const std::vector<qtil_record_e>& records) {
    std::vector<qtil_feature_t> features;
    for (const auto record : records) {
        features.push_back(qtil_feature_record(record));
    }
    product_support_t<qtil_feature_t> support;
    support.with_product_ids(product_ids).with_version_ranges(std::move(firmware)).with_features(std::move(features));
    if (protocol) {
        support.with_min_version(*protocol);
    }
    return support;
}

}  // namespace

const std::vector<qtil_feature_t>& qtil_feature_records() {
    static const std::vector<qtil_feature_t> records = make_records();
    return records;
}

const qtil_feature_t& qtil_feature_record(qtil_record_e record) {
    return qtil_feature_records().at(static_cast<std::size_t>(record));
}

const std::vector<product_support_t<qtil_feature_t>>& qtil_capability_table() {
    // Product ids; headset-firmware minimum; minimum protocol version; records.
    static const std::vector<product_support_t<qtil_feature_t>> table{
        row({0x002D, 0x008E}, {version_range_t(qtil_sw(2, 2, 1))}, std::nullopt, {R::audio_mode_boot}),
        row({0x002D, 0x008E}, {version_range_t(qtil_sw(1, 1, 24))}, std::nullopt, {R::dictation_mode_pskey}),
        row({0x002D, 0x008E}, {}, FirmwareVersion::qtil_protocol(1, 0, 48), {R::EnterPairingMode, R::clear_pairing_list_all}),
        row({0x002D, 0x008E}, {}, FirmwareVersion::qtil_protocol(1, 0, 216), {R::usage_mode_mmi_lock}),
        row({0x002D, 0x008E}, {version_range_t(qtil_sw(2, 16, 7))}, FirmwareVersion::qtil_protocol(1, 0, 216), {R::PCSoundPriority}),
        row({0x0382, 0x0383}, {}, std::nullopt, {R::audio_mode_boot, R::dictation_mode_pskey, R::EnterPairingMode, R::clear_pairing_list_all, R::usage_mode_mmi_lock}),
        row({0x0382, 0x0383}, {version_range_t(qtil_sw(2, 16, 7))}, FirmwareVersion::qtil_protocol(1, 0, 242), {R::PCSoundPriority}),
        row({0x0189, 0x018A, 0x010E, 0x010F}, {}, FirmwareVersion::qtil_protocol(1, 0, 286), {R::audio_mode_dongle, R::dictation_mode_pskey, R::EnterPairingMode, R::clear_pairing_list_all, R::usage_mode_mmi_lock}),
        row({0x0189, 0x018A, 0x010E, 0x010F}, {}, std::nullopt, {R::PCSoundPriority}),
        row({0x0064, 0x0065, 0x00C8, 0x0387}, {}, FirmwareVersion::qtil_protocol(1, 0, 174), {R::BluetoothMultipoint}),
        row({0x00C8, 0x0387}, {}, FirmwareVersion::qtil_protocol(1, 0, 217), {R::voice_prompt_language_8, R::factory_reset_internal}),
        row({0x00C8, 0x0387}, {version_range_t(qtil_sw(1, 4, 19))}, std::nullopt, {R::AudioLimiter}),
        row({0x00C8, 0x0387}, {}, std::nullopt, {R::Sidetone}),
        row({0x00C8, 0x0387}, {version_range_t(qtil_sw(1, 7, 2))}, std::nullopt, {R::battery_status_legacy}),
        row({0x00C8, 0x0387}, {version_range_t(qtil_sw(1, 10, 0))}, std::nullopt, {R::AllowNotificationsToInterruptMusic}),
        row({0x006D, 0x0095, 0x0385, 0x0386, 0x0093, 0x00CC, 0x0381, 0x0384}, {}, std::nullopt, {R::voice_prompt_language_8, R::clear_pairing_list_unlocked, R::BluetoothMode, R::usage_mode_mmi_lock, R::voice_prompts_mmi_lock, R::RingtoneToggle, R::factory_reset_mmi_lock, R::CallMerging, R::BTName, R::PairingList, R::RemovePairedDevice, R::LockPairedDevice, R::UnlockPairedDevice}),
        row({0x006D, 0x0095, 0x0381, 0x0384, 0x0385, 0x0386}, {version_range_t(qtil_sw(4, 8, 142))}, std::nullopt, {R::battery_status_legacy}),
        row({0x0040}, {}, std::nullopt, {R::voice_prompts, R::clear_pairing_list_all, R::VirtualSoundMode}),
        row({0x0040}, {}, FirmwareVersion::qtil_protocol(1, 0, 207), {R::OptimizedMic}),
        row({0x0040}, {version_range_t(qtil_sw(2, 8, 3))}, std::nullopt, {R::battery_status_legacy}),
        row({0x0184, 0x0185, 0x0182, 0x0183, 0x0181, 0x0180, 0x0103, 0x0195, 0x0196}, {}, std::nullopt, {R::voice_prompts_mmi_lock, R::clear_pairing_list_all}),
        row({0x0184, 0x0185, 0x0182, 0x0183, 0x0181, 0x0180, 0x0195, 0x0196}, {}, FirmwareVersion::qtil_protocol(1, 0, 226), {R::AudioLimiter, R::Sidetone}),
        row({0x0184, 0x0185, 0x0195}, {version_range_t(qtil_sw(1, 7, 3))}, std::nullopt, {R::battery_status_legacy}),
        row({0x0196}, {version_range_t(qtil_sw(1, 9, 1))}, std::nullopt, {R::AllowNotificationsToInterruptMusic}),
        row({0x0195}, {version_range_t(qtil_sw(1, 7, 2))}, std::nullopt, {R::AllowNotificationsToInterruptMusic}),
        row({0x0184, 0x0185}, {version_range_t(qtil_sw(1, 7, 1))}, std::nullopt, {R::AllowNotificationsToInterruptMusic}),
        row({0x0182, 0x0183, 0x0181, 0x0180, 0x0103}, {version_range_t(qtil_sw(1, 9, 0))}, std::nullopt, {R::AllowNotificationsToInterruptMusic}),
        row({0x0182, 0x0103, 0x0183, 0x0181, 0x0180, 0x0196}, {version_range_t(qtil_sw(1, 9, 0))}, std::nullopt, {R::battery_status_legacy}),
        row({0x0103}, {}, std::nullopt, {R::AudioLimiter, R::Sidetone}),
        row({0x0182, 0x0183, 0x0181, 0x0180, 0x0103, 0x0196}, {}, std::nullopt, {R::ANCState}),
        row({0x0182, 0x0183, 0x0181, 0x0180, 0x0103, 0x0196}, {version_range_t(qtil_sw(1, 6, 5))}, FirmwareVersion::qtil_protocol(1, 0, 240), {R::AutoPowerOff}),
        row({0x0184, 0x0185, 0x0195}, {version_range_t(qtil_sw(1, 4, 4))}, FirmwareVersion::qtil_protocol(1, 0, 240), {R::AutoPowerOff}),
        row({0x0186, 0x0187, 0x0188, 0x018B, 0x018C, 0x018D, 0x018E, 0x018F, 0x0191, 0x0192}, {}, std::nullopt, {R::AudioLimiter, R::Sidetone, R::voice_prompt_language_7, R::MuteOnWearing, R::CallControlOnWearing, R::MusicOnWearing, R::BoomArmPlacement, R::SoundDuringCall, R::BoomArmMute, R::BoomArmAnswerCall, R::TalkWhileMuteLed, R::audio_notifications_mmi_lock, R::ProductionReset, R::SetPostUpdateLED}),
        row({0x0186, 0x0187, 0x0188, 0x018B, 0x018C, 0x018D}, {}, std::nullopt, {R::clear_pairing_list_all, R::AutoPowerOff, R::battery_status_legacy, R::AllowNotificationsToInterruptMusic, R::DockUndockAnswersCall, R::DockUndockEndsCall, R::BusylightState, R::OutOfRangeNotification}),
        row({0x0186, 0x018B, 0x018E, 0x0191}, {}, std::nullopt, {R::anc_mode_grouped, R::AdjustableANCLevel, R::AdjustableTalkThroughLevel, R::AdaptiveANC, R::TalkThroughInCall}),
        row({0x0186, 0x0187, 0x0188, 0x018B, 0x018C, 0x018D, 0x018E, 0x018F, 0x0191, 0x0192}, {version_range_t(qtil_sw(1, 2, 0))}, std::nullopt, {R::SpeechEnhancement, R::SoundNormalizer}),
        row({0x018E, 0x018F, 0x0191, 0x0192}, {version_range_t(qtil_sw(1, 2, 125))}, std::nullopt, {R::BusylightState}),
        row({0x018E, 0x018F, 0x0191, 0x0192}, {version_range_t(qtil_sw(1, 3, 107))}, std::nullopt, {R::RingtoneType}),
        row({0x0880}, {}, std::nullopt, {R::audio_notifications_extended, R::clear_pairing_list_all, R::Sidetone, R::AudioLimiter, R::battery_status_new, R::voice_prompt_language_3, R::ProductionReset, R::anc_mode, R::MusicOnWearing, R::SoundPreset}),
        row({0x019C, 0x019D, 0x019E, 0x019F}, {}, std::nullopt, {R::AudioLimiter, R::Sidetone, R::voice_prompt_language_7, R::MuteOnWearing, R::CallControlOnWearing, R::MusicOnWearing, R::BoomArmPlacement, R::SoundDuringCall, R::BoomArmMute, R::BoomArmAnswerCall, R::TalkWhileMuteLed, R::audio_notifications_mmi_lock, R::ProductionReset, R::SetPostUpdateLED, R::SpeechEnhancement, R::SoundNormalizer, R::BusylightState, R::RingtoneType}),
        row({0x0881}, {}, std::nullopt, {R::EnterPairingMode, R::clear_pairing_list_all, R::usage_mode, R::AutoPausePCMusic}),
        row({0x0881}, {version_range_t(qtil_sw(2, 0, 51))}, std::nullopt, {R::dictation_mode_command}),
        row({0x018E, 0x018F, 0x0191, 0x0192}, {version_range_t(qtil_sw(1, 3, 154))}, std::nullopt, {R::AutoPausePCMusic}),
        row({0x018E, 0x018F, 0x0191, 0x0192}, {version_range_t(qtil_sw(1, 5, 64))}, std::nullopt, {R::DisableButtonControls}),
        row({0x019C, 0x019D, 0x019E, 0x019F}, {version_range_t(qtil_sw(1, 2, 45))}, std::nullopt, {R::AutoPausePCMusic}),
        row({0x019C, 0x019D, 0x019E, 0x019F}, {version_range_t(qtil_sw(1, 4, 90))}, std::nullopt, {R::DisableButtonControls}),
        row({0x0189, 0x018A, 0x010E, 0x010F}, {version_range_t(qtil_sw(1, 7, 97))}, std::nullopt, {R::AutoPausePCMusic}),
        row({0x0389}, {}, std::nullopt, {R::voice_prompt_language_7, R::factory_reset_internal, R::AudioLimiter, R::Sidetone, R::battery_status_legacy, R::AllowNotificationsToInterruptMusic, R::BluetoothMultipoint}),
        row({0x0190}, {}, std::nullopt, {R::voice_prompt_language_3, R::AudioLimiter, R::Sidetone, R::battery_status_legacy, R::anc_mode_grouped, R::TalkThroughInCall, R::clear_pairing_list_all, R::BoomArmAnswerCall, R::BoomArmMute, R::BoomArmPlacement, R::TalkWhileMuteLed, R::AllowNotificationsToInterruptMusic, R::audio_notifications_mmi_lock, R::SetPostUpdateLED, R::ProductionReset, R::SoundDuringCall, R::BusylightState, R::AutoPowerOff}),
        row({0x0886}, {}, std::nullopt, {R::EnterPairingMode, R::clear_pairing_list_all, R::AutoPausePCMusic}),
        row({0x0884}, {}, std::nullopt, {R::anc_mode_grouped, R::Sidetone, R::AudioLimiter, R::BoomArmPlacement, R::voice_prompt_language_3, R::BusylightState, R::clear_pairing_list_all, R::ProductionReset, R::battery_status_legacy}),
        row({0x0190}, {version_range_t(qtil_sw(1, 3, 14))}, std::nullopt, {R::BluetoothRoleSwitch}),
        row({0x0186, 0x0187, 0x0188, 0x018B, 0x018C, 0x018D}, {version_range_t(qtil_sw(1, 6, 293))}, std::nullopt, {R::BluetoothRoleSwitch}),
    };
    return table;
}

std::vector<product_support_t<qtil_feature_t>> bind_qtil_capability_table(const IQtilFeatureOperations& operations) {
    auto table = qtil_capability_table();
    for (auto& support : table) {
        for (auto& feature : support.features) {
            feature.getter = operations.getter(feature.record);
            feature.setter = operations.setter(feature.record);
        }
    }
    return table;
}

}  // namespace ulvor::dci
