#include "dci/qtil/qtil_feature_operations.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "dci/common/enum_names.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/device/audio_features.h"
#include "dci/qtil/qtil_battery_status.h"
#include "dci/qtil/qtil_bluetooth.h"
#include "dci/qtil/qtil_pelnar_parser.h"

namespace ulvor::dci {

namespace {

using V = feature_value_e;
using R = qtil_record_e;
using P = IQtilPelnarParser;
using reader_t = std::function<result_e(P&, std::uint32_t&)>;
using writer_t = std::function<result_e(P&, std::uint32_t)>;
using value_map_t = std::vector<std::pair<std::uint32_t, V>>;

template <typename T>
reader_t reads(result_e (P::*op)(T&)) {
    return [op](P& p, std::uint32_t& out) {
        T value{};
        const auto r = (p.*op)(value);
        if (r == result_e::Success) {
            out = static_cast<std::uint32_t>(value);
        }
        return r;
    };
}

template <typename T>
writer_t writes(result_e (P::*op)(T)) {
    return [op](P& p, std::uint32_t value) { return (p.*op)(static_cast<T>(value)); };
}

// An operation with a leading selector byte (which of several actions it reads or writes).
reader_t reads_with(result_e (P::*op)(std::uint8_t, std::uint8_t&), std::uint8_t selector) {
    return [op, selector](P& p, std::uint32_t& out) {
        std::uint8_t value = 0;
        const auto r = (p.*op)(selector, value);
        if (r == result_e::Success) {
            out = value;
        }
        return r;
    };
}

reader_t reads_with(result_e (P::*op)(std::uint8_t, std::uint32_t&), std::uint8_t selector) {
    return [op, selector](P& p, std::uint32_t& out) { return (p.*op)(selector, out); };
}

writer_t writes_with(result_e (P::*op)(std::uint8_t, std::uint8_t), std::uint8_t selector) {
    return [op, selector](P& p, std::uint32_t value) { return (p.*op)(selector, static_cast<std::uint8_t>(value)); };
}

struct flag_t {
    reader_t read;
    writer_t write;
    V first;
    V second;
    const char* invalid_text = nullptr;
};

// Either mapping's texts take the offending value; none is logged when the text is absent.
struct strict_t {
    reader_t read;
    writer_t write;
    value_map_t map;
    const char* unexpected_text = nullptr;
    const char* invalid_text = nullptr;
    // The setter's text takes InvalidParameter's number instead of the value.
    bool invalid_text_takes_result = false;
};

qtil_getter_t flag_getter(const flag_t& f) {
    return [f](P& p, setting_value_t& value) {
        std::uint32_t raw = 0;
        const auto r = f.read(p, raw);
        if (r == result_e::Success) {
            value = raw != 0 ? f.first : f.second;
        }
        return r;
    };
}

qtil_setter_t flag_setter(const flag_t& f) {
    return [f](P& p, const setting_value_t& value) {
        const auto v = std::get<V>(value);
        if (v == f.first || v == f.second) {
            return f.write(p, v == f.first ? 1 : 0);
        }
        if (f.invalid_text != nullptr) {
            GlobalLogger::error(fmt::runtime(f.invalid_text), v);
        }
        return result_e::InvalidParameter;
    };
}

qtil_getter_t strict_getter(const strict_t& s) {
    return [s](P& p, setting_value_t& value) {
        std::uint32_t raw = 0;
        const auto r = s.read(p, raw);
        if (r != result_e::Success) {
            return r;
        }
        for (const auto& [device_value, feature_value] : s.map) {
            if (device_value == raw) {
                value = feature_value;
                return result_e::Success;
            }
        }
        if (s.unexpected_text != nullptr) {
            GlobalLogger::error(fmt::runtime(s.unexpected_text), raw);
        }
        return result_e::CommandUnexpectedPacket;
    };
}

qtil_setter_t strict_setter(const strict_t& s) {
    return [s](P& p, const setting_value_t& value) {
        const auto v = std::get<V>(value);
        for (const auto& [device_value, feature_value] : s.map) {
            if (feature_value == v) {
                return s.write(p, device_value);
            }
        }
        if (s.invalid_text != nullptr) {
            if (s.invalid_text_takes_result) {
                GlobalLogger::error(fmt::runtime(s.invalid_text), static_cast<int>(result_e::InvalidParameter));
            } else {
                GlobalLogger::error(fmt::runtime(s.invalid_text), v);
            }
        }
        return result_e::InvalidParameter;
    };
}

std::optional<flag_t> flag_record(R record) {
    switch (record) {
    case R::BluetoothMode:
        return flag_t{reads(&P::get_bt_support_status), writes(&P::configure_bt_support), V::BluetoothEnabled,
                      V::BluetoothDisabled};
    case R::RingtoneToggle:
        return flag_t{reads(&P::get_ring_feature_support), writes(&P::configure_ring_feature_support),
                      V::RingtoneToggleOn, V::RingtoneToggleOff};
    case R::CallMerging:
        return flag_t{reads(&P::get_call_merge_state), writes(&P::configure_call_merge), V::CallMergingEnabled,
                      V::CallMergingDisabled};
    case R::OptimizedMic:
        return flag_t{reads(&P::get_optimized_mic_setting), writes(&P::set_optimized_mic_setting),
                      V::OptimizedMicEnabled, V::OptimizedMicDisabled};
    case R::VirtualSoundMode:
        return flag_t{reads(&P::get_virtual_sound_mode), writes(&P::set_virtual_sound_mode), V::VirtualSoundModeOn,
                      V::VirtualSoundModeOff};
    case R::dictation_mode_command:
        return flag_t{reads(&P::get_dictation_mode), writes(&P::set_dictation_mode), V::DictationModeEnabled,
                      V::DictationModeDisabled,
                      "Qtil dictation_mode_vimbry: Received invalid dictation mode {} from the application"};
    case R::SoundDuringCall:
        return flag_t{reads(&P::get_tone_state_during_call), writes(&P::set_tone_state_during_call),
                      V::SoundDuringCallEnabled, V::SoundDuringCallDisabled};
    case R::BoomArmMute:
        return flag_t{reads_with(&P::get_boom_arm_action, 1), writes_with(&P::set_boom_arm_action, 1),
                      V::BoomArmMuteEnabled, V::BoomArmMuteDisabled};
    case R::BoomArmAnswerCall:
        return flag_t{reads_with(&P::get_boom_arm_action, 0), writes_with(&P::set_boom_arm_action, 0),
                      V::BoomArmAnswerCallEnabled, V::BoomArmAnswerCallDisabled};
    case R::TalkWhileMuteLed:
        return flag_t{reads(&P::get_talk_while_mute_led_indication), writes(&P::set_talk_while_mute_led_indication),
                      V::TalkWhileMuteLedEnabled, V::TalkWhileMuteLedDisabled};
    case R::AllowNotificationsToInterruptMusic:
        return flag_t{reads(&P::get_interrupt_music_state), writes(&P::set_interrupt_music_state),
                      V::AllowNotificationsToInterruptMusicEnabled, V::AllowNotificationsToInterruptMusicDisabled};
    case R::TalkThroughInCall:
        // The device flag says talk-through is off in calls.
        return flag_t{reads(&P::get_disable_hear_through_in_Call), writes(&P::set_disable_hear_through_in_Call),
                      V::TalkThroughInCallDisabled, V::TalkThroughInCallEnabled};
    case R::AdaptiveANC:
        return flag_t{reads(&P::get_adaptive_anc_status), writes(&P::set_adaptive_anc_status), V::AdaptiveANCEnabled,
                      V::AdaptiveANCDisabled};
    case R::DockUndockAnswersCall:
        return flag_t{reads_with(&P::get_dock_undock_action, 0), writes_with(&P::set_boomarm_action, 0),
                      V::DockUndockAnswersCallEnabled, V::DockUndockAnswersCallDisabled};
    case R::DockUndockEndsCall:
        return flag_t{reads_with(&P::get_dock_undock_action, 1), writes_with(&P::set_boomarm_action, 1),
                      V::DockUndockEndsCallEnabled, V::DockUndockEndsCallDisabled};
    case R::OutOfRangeNotification:
        return flag_t{reads(&P::get_out_of_range_notification), writes(&P::set_out_of_range_notification),
                      V::OutOfRangeNotificationEnabled, V::OutOfRangeNotificationDisabled};
    case R::SpeechEnhancement:
        return flag_t{reads(&P::get_speech_enhancement_status), writes(&P::set_speech_enhancement_status),
                      V::SpeechEnhancementEnabled, V::SpeechEnhancementDisabled};
    case R::AutoPausePCMusic:
        // The device answers 0 or 1 (the parser refuses any other answer).
        return flag_t{reads(&P::get_auto_pause_pcmusic_on_pccall), writes(&P::configure_auto_pause_pcmusic_on_pccall),
                      V::AutoPausePCMusicEnable, V::AutoPausePCMusicDisable,
                      "Qtil auto_pause_pc_music: Received invalid value of auto pause music state {} from the application"};
    default:
        return std::nullopt;
    }
}

writer_t writes_wearing(std::uint8_t selector) {
    return writes_with(&P::set_wearing_detection_behaviour, selector);
}

std::optional<strict_t> strict_record(R record) {
    switch (record) {
    case R::MuteOnWearing:
        return strict_t{reads_with(&P::get_wearing_detection_behaviour, 0), writes_wearing(0),
                        {{1, V::MuteOnWearingEnabled}, {0, V::MuteOnWearingDisabled}},
                        "Qtil mute_on_wearing: Received unexpected wearing detection status{}"};
    case R::CallControlOnWearing:
        return strict_t{reads_with(&P::get_wearing_detection_behaviour, 1), writes_wearing(1),
                        {{1, V::CallControlOnWearingEnabled}, {0, V::CallControlOnWearingDisabled}},
                        "Qtil call_accept_on_wearing: Received unexpected wearing detection status{}"};
    case R::MusicOnWearing:
        return strict_t{reads_with(&P::get_wearing_detection_behaviour, 2), writes_wearing(2),
                        {{1, V::MusicOnWearingEnabled}, {0, V::MusicOnWearingDisabled}},
                        "Qtil music_on_wearing: Received unexpected wearing detection status{}"};
    case R::BoomArmPlacement:
        return strict_t{reads(&P::get_boom_arm_placement), writes(&P::set_boom_arm_placement),
                        {{1, V::BoomArmPlacementLeft}, {0, V::BoomArmPlacementRight}},
                        "Qtil boom_arm_placement: Received unexpected boom arm placement{}"};
    case R::SoundNormalizer:
        return strict_t{reads(&P::get_sound_normalizer), writes(&P::set_sound_normalizer),
                        {{1, V::SoundNormalizerEnabled}, {0, V::SoundNormalizerDisabled}},
                        "Qtil sound_normalizer: Received unexpected sound normalizer mode{}"};
    case R::anc_mode:
    case R::anc_mode_grouped:
        return strict_t{reads(&P::get_anc_and_talk_through_mode), writes(&P::set_anc_and_talk_through_mode),
                        {{0, V::ANCModeOff}, {1, V::ANCModeOn}, {2, V::ANCModeTalkThrough}},
                        "Qtil anc_mode: Received unexpected anc mode {}",
                        "Qtil anc_mode: Received invalid anc value {} from the application"};
    case R::ANCState:
        return strict_t{reads(&P::get_anc_state), writes(&P::set_anc_state),
                        {{0, V::ANCStateOff}, {1, V::ANCStateOn}},
                        "Qtil anc_state: Received unexpected anc state {}",
                        "Qtil anc_state: Received invalid anc state value {} from the application"};
    case R::AudioLimiter:
        return strict_t{reads(&P::get_volume_limiter), writes(&P::set_volume_limiter),
                        {{0, V::AudioLimiterDisabled}, {1, V::AudioLimiterEU}, {2, V::AudioLimiterAU}},
                        "Qtil audio_limiter: Received unexpected audio_limiter value{}"};
    case R::usage_mode:
    case R::usage_mode_mmi_lock:
        return strict_t{reads(&P::get_device_pdl_mode), writes(&P::set_device_pdl_mode),
                        {{0, V::UsageModePersonal}, {1, V::UsageModeShared}}};
    case R::BusylightState:
        return strict_t{reads(&P::get_busylight_state), writes(&P::set_busylight_state),
                        {{0, V::BusylightStateAuto}, {1, V::BusylightStateBusy}, {2, V::BusylightStateFree}},
                        "Qtil busylight_state: Received unexpected busylight state {}",
                        "Qtil busylight_state: Received invalid busylight state {} from the application"};
    case R::BluetoothRoleSwitch:
        return strict_t{reads(&P::get_bt_role_switch), writes(&P::set_bt_role_switch),
                        {{0, V::BluetoothRoleSwitchNever}, {1, V::BluetoothRoleSwitchAlways},
                         {2, V::BluetoothRoleSwitchAuto}},
                        "Qtil bluetooth_role_switch: Received unexpected Bluetooth role {}",
                        "Qtil bluetooth_role_switch: Received invalid Bluetooth role {} from the application"};
    case R::RingtoneType:
        return strict_t{reads(&P::get_incoming_call_ringtone_type), writes(&P::set_incoming_call_ringtone_type),
                        {{0, V::SoftphoneRingtoneType}, {1, V::DeviceBuiltinRingtoneType}},
                        "Qtil ringtone_type: Received unexpected incoming call ringtone type {}",
                        "Qtil ringtone_type: Received invalid incoming call ringtone type {} from the application"};
    case R::SoundPreset:
        return strict_t{reads(&P::get_sound_preset), writes(&P::set_sound_preset),
                        {{0, V::SoundPreset_0},
                         {1, V::SoundPreset_1},
                         {2, V::SoundPreset_2},
                         {3, V::SoundPreset_3},
                         {4, V::SoundPreset_4}},
                        "Qtil sound_preset: Received unexpected sound preset {}",
                        "Qtil sound_preset: Received invalid sound preset {} from the application"};
    case R::DisableButtonControls:
        return strict_t{reads(&P::get_button_control), writes(&P::configure_button_control),
                        {{0, V::DisableButtonControlsOff}, {0xFFEF, V::DisableNonAncButtonControlsOn}},
                        "Qtil disable_button_controls: Invalid button control mode received: {}",
                        "Qtil disable_button_controls: Invalid parameter received: {}",
                        true};
    default:
        return std::nullopt;
    }
}

// --- records with procedures of their own -------------------------------------------------

result_e get_pc_sound_priority(P& p, setting_value_t& value) {
    std::uint32_t priority = 0;
    const auto r = p.get_pc_sound_priority(priority);
    if (r != result_e::Success) {
        return r;
    }
    switch (priority) {
    case 0: value = V::PCSoundPriorityLow; return result_e::Success;
    case 1: value = V::PCSoundPriorityNormal; return result_e::Success;
    case 255: value = V::PCSoundPriorityNormal; return result_e::FeatureUnavailable;
    default:
        GlobalLogger::error("Qtil pc_sound_priority: Received unexpected sound priority{}", priority);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e set_pc_sound_priority(P& p, const setting_value_t& value) {
    switch (std::get<V>(value)) {
    case V::PCSoundPriorityLow: return p.set_pc_sound_priority(0);
    case V::PCSoundPriorityNormal: return p.set_pc_sound_priority(1);
    default: return result_e::InvalidParameter;
    }
}

result_e set_multipoint(P& p, const setting_value_t& value) {
    return p.set_multipoint_connection_in_sco(std::get<V>(value) == V::BluetoothMultipointEnabled);
}

result_e get_audio_mode_boot(P& p, setting_value_t& value) {
    std::uint16_t mode = 0;
    const auto r = p.get_boot_mode(mode);
    if (r != result_e::Success) {
        return r;
    }
    if (mode == 1 || mode == 7) {
        value = mode == 1 ? V::AudioModeHeadset : V::AudioModeSpeakerphone;
        return result_e::Success;
    }
    value = V::AudioModeUnknown;
    GlobalLogger::critical("Qtil audio_mode: device sent an unrecognized response for GetBootMode: {}", mode);
    return result_e::UnrecognizedResponse;
}

result_e set_audio_mode_boot(P& p, const setting_value_t& value) {
    switch (std::get<V>(value)) {
    case V::AudioModeHeadset: return p.set_boot_mode(1);
    case V::AudioModeSpeakerphone: return p.set_boot_mode(7);
    default: return result_e::InvalidParameter;
    }
}

result_e get_audio_mode_dongle(P& p, setting_value_t& value) {
    std::uint32_t mode = 0;
    const auto r = p.get_dongle_boot_audio_mode(mode);
    if (r == result_e::Success && (mode == 1 || mode == 2)) {
        value = mode == 1 ? V::AudioModeHeadset : V::AudioModeSpeakerphone;
    }
    return r;
}

result_e set_audio_mode_dongle(P& p, const setting_value_t& value) {
    switch (std::get<V>(value)) {
    case V::AudioModeHeadset: return p.set_dongle_boot_audio_mode(1);
    case V::AudioModeSpeakerphone: return p.set_dongle_boot_audio_mode(2);
    default: return result_e::InvalidParameter;
    }
}

// The dictation setting is bit 0 of the second word of this PS key.
constexpr std::uint16_t dictation_pskey = 26;

result_e get_dictation_pskey(P& p, setting_value_t& value) {
    std::uint16_t length = 0;
    P::words40_t data{};
    const auto r = p.get_pskey(dictation_pskey, length, data);
    if (r != result_e::Success) {
        return r;
    }
    if (length > 1) {
        value = (data[1] & 1) != 0 ? V::DictationModeEnabled : V::DictationModeDisabled;
        return result_e::Success;
    }
    value = V::Undefined;
    GlobalLogger::critical("Qtil dictation_mode: device sent an unrecognized response for GetPSKey: {}", length);
    return result_e::UnrecognizedResponse;
}

result_e set_dictation_pskey(P& p, const setting_value_t& value) {
    const auto wanted = std::get<V>(value);
    std::uint16_t length = 0;
    P::words40_t data{};
    const auto r = p.get_pskey(dictation_pskey, length, data);
    if (r != result_e::Success) {
        return r;
    }
    if (length < 2 || length > 39) {
        GlobalLogger::error("Qtil dictation_mode: device sent an unrecognized response for GetPSKey: len = {}",
                            length);
        return result_e::SettingRequiresFwUpdate;
    }
    if (wanted == V::DictationModeEnabled) {
        data[1] = static_cast<std::uint16_t>(data[1] | 1);
    } else if (wanted == V::DictationModeDisabled) {
        data[1] = static_cast<std::uint16_t>(data[1] & ~1);
    } else {
        GlobalLogger::error("Qtil dictation_mode: invalid parameter specified for DictationMode {}", wanted);
        throw dci_exception(result_e::InvalidParameter, "Qtil dictation_mode: Invalid parameter for DictationMode");
    }
    return p.set_pskey(dictation_pskey, length, std::span<const std::uint16_t>(data.data(), length));
}

result_e get_voice_prompts(P& p, setting_value_t& value) {
    std::uint32_t mode = 0;
    const auto r = p.get_audio_prompts_mode(mode);
    if (r != result_e::Success) {
        return r;
    }
    if (mode == 1) {
        value = V::VoicePromptsEnabled;
    } else if (mode == 0 || mode == 2 || mode == 3) {
        value = V::VoicePromptsDisabled;
    } else {
        GlobalLogger::error("Qtil voiceprompts: Received unexpected voiceprompts {}", mode);
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

result_e set_voice_prompts(P& p, const setting_value_t& value) {
    const auto v = std::get<V>(value);
    if (v == V::VoicePromptsEnabled || v == V::VoicePromptsDisabled) {
        return p.set_audio_prompts_mode(v == V::VoicePromptsEnabled ? 1 : 2);
    }
    GlobalLogger::error("Qtil voiceprompts: Received invalid voiceprompts value {} from the application", v);
    return result_e::InvalidParameter;
}

const value_map_t& audio_prompt_modes() {
    static const value_map_t modes{{0, V::AudioNotificationsOff},
                                   {2, V::AudioNotificationsTones},
                                   {1, V::AudioNotificationsVoicePrompts},
                                   {4, V::AudioNotificationsTonesAndVoicePrompts},
                                   {5, V::AudioNotificationsDoNotDisturb}};
    return modes;
}

bool allows(const std::vector<V>& allowed, V v) {
    return std::find(allowed.begin(), allowed.end(), v) != allowed.end();
}

qtil_getter_t audio_notifications_getter(std::vector<V> allowed) {
    return [allowed](P& p, setting_value_t& value) {
        std::uint32_t mode = 0;
        const auto r = p.get_audio_prompts_mode(mode);
        if (r != result_e::Success) {
            return r;
        }
        for (const auto& [device_mode, feature_value] : audio_prompt_modes()) {
            if (device_mode == mode && allows(allowed, feature_value)) {
                value = feature_value;
                return result_e::Success;
            }
        }
        GlobalLogger::error("get_audio_notifications: Received unexpected audio notifications state {}", mode);
        return result_e::CommandUnexpectedPacket;
    };
}

qtil_setter_t audio_notifications_setter(std::vector<V> allowed) {
    return [allowed](P& p, const setting_value_t& value) {
        const auto v = std::get<V>(value);
        if (!allows(allowed, v)) {
            return result_e::InvalidParameter;
        }
        for (const auto& [device_mode, feature_value] : audio_prompt_modes()) {
            if (feature_value == v) {
                return p.set_audio_prompts_mode(static_cast<std::uint8_t>(device_mode));
            }
        }
        GlobalLogger::error("set_audio_notifications: Received invalid audio notifications state {} from the application",
                            v);
        return result_e::InvalidParameter;
    };
}

result_e get_auto_power_off(P& p, setting_value_t& value) {
    std::uint8_t status = 0;
    auto r = p.get_auto_power_off_status(status);
    if (r != result_e::Success) {
        return r;
    }
    if (status == 0) {
        value = V::AutoPowerOffDisabled;
        return result_e::Success;
    }
    std::uint32_t minutes = 0;
    r = p.get_auto_power_off_timer_value(minutes);
    if (r != result_e::Success) {
        return r;
    }
    switch (minutes) {
    case 0: value = V::AutoPowerOffDisabled; return result_e::Success;
    case 60: value = V::AutoPowerOff1h; return result_e::Success;
    case 120: value = V::AutoPowerOff2h; return result_e::Success;
    case 360: value = V::AutoPowerOff6h; return result_e::Success;
    default:
        GlobalLogger::error("Qtil auto_power_off: Received unexpected auto power off timer value{}", minutes);
        return result_e::CommandUnexpectedPacket;
    }
}

result_e set_auto_power_off(P& p, const setting_value_t& value) {
    const auto v = std::get<V>(value);
    std::uint16_t minutes = 0;
    switch (v) {
    case V::AutoPowerOffDisabled: return p.enable_disable_auto_power_off_timer(0);
    case V::AutoPowerOff6h: minutes = 360; break;
    case V::AutoPowerOff2h: minutes = 120; break;
    case V::AutoPowerOff1h: minutes = 60; break;
    default:
        GlobalLogger::error("Qtil auto_power_off: Received invalid auto power off timer value {} from the application",
                            v);
        return result_e::InvalidParameter;
    }
    if (const auto r = p.set_auto_power_off_timer_value(minutes); r != result_e::Success) {
        return r;
    }
    return p.enable_disable_auto_power_off_timer(1);
}

// The device's sidetone gain runs 0..255; while ANC ambient mode turns sidetone off the
// device answers FeatureUnavailable and the level shows as the middle of the range.
constexpr std::int32_t sidetone_gain_max = 255;
constexpr std::uint8_t sidetone_gain_unavailable = 127;

result_e get_sidetone(P& p, setting_value_t& value) {
    std::uint8_t gain = 0;
    auto r = p.get_sidetone_gain(gain);
    if (r == result_e::FeatureUnavailable) {
        gain = sidetone_gain_unavailable;
    } else if (r != result_e::Success) {
        return r;
    }
    volume_level_t level;
    level.channel = channel_number_e::master;
    level.flag = 1;
    level.level = gain;
    level.max_level = sidetone_gain_max;
    value = level;
    return r;
}

result_e set_sidetone(P& p, const setting_value_t& value) {
    volume_level_t level;
    const device_setting_t setting{device_feature_e::Sidetone, value};
    if (const auto r = AudioFeatures::get_volume_level_from_setting(setting, channel_number_e::master, level);
        r != result_e::Success) {
        return r;
    }
    // A maximum of 0 or less gives no scale to divide by.
    if (level.max_level <= 0) {
        GlobalLogger::error("Qtil sidetone: Received invalid maximum volume level {} from the application",
                            level.max_level);
        return result_e::InvalidParameter;
    }
    const std::int64_t l = level.level;
    const std::int64_t m = level.max_level;
    const std::int64_t gain = m == sidetone_gain_max ? l : (l * sidetone_gain_max + (m + 1) / 2) / m;
    if (gain < 0 || gain > sidetone_gain_max) {
        return result_e::InvalidParameter;
    }
    return p.set_sidetone_gain(static_cast<std::uint32_t>(gain));
}

// The longest local name the device keeps.
constexpr std::size_t bt_name_max_length = 25;

result_e get_bt_name(P& p, setting_value_t& value) {
    std::string name;
    const auto r = p.get_bt_local_name(name);
    if (r == result_e::Success) {
        value = constrained_string_t{std::move(name), bt_name_max_length};
    }
    return r;
}

result_e set_bt_name(P& p, const setting_value_t& value) {
    return p.set_bt_local_name(std::get<constrained_string_t>(value).text);
}

result_e get_pairing_list(P& p, setting_value_t& value) {
    QtilBluetooth bluetooth(p, true);
    pairing_list_t list;
    if (const auto r = bluetooth.get_pairing_list(list); r != result_e::Success) {
        return r;
    }
    bool locking = false;
    bluetooth.is_locking_supported(locking);
    list.locking_supported = locking;
    value = std::move(list);
    return result_e::Success;
}

result_e nothing_to_read(P&, setting_value_t&) {
    return result_e::Success;
}

qtil_setter_t paired_device_setter(R record) {
    return [record](P& p, const setting_value_t& value) {
        QtilBluetooth bluetooth(p, true);
        const auto& address = std::get<bdaddr_t>(value);
        const auto text = format_bd_address(address);
        switch (record) {
        case R::RemovePairedDevice:
            GlobalLogger::info(
                "Qtil remove_paired_device: Attempting to remove device with address {} from pairing list", text);
            return bluetooth.delete_device(address);
        case R::LockPairedDevice:
            GlobalLogger::info("Qtil lock_paired_device: Attempting to lock device with address {} in pairing list",
                               text);
            return bluetooth.lock_device(address);
        default:
            GlobalLogger::info(
                "Qtil unlock_paired_device: Attempting to unlock device with address {} in pairing list", text);
            return bluetooth.unlock_device(address);
        }
    };
}

result_e enter_pairing_mode(P& p, const setting_value_t&) {
    QtilBluetooth bluetooth(p, false);
    GlobalLogger::info("Qtil enter_pairing_mode: Attempting to enter pairing mode");
    return bluetooth.enter_pairing_mode();
}

result_e clear_pairing_list_all(P& p, const setting_value_t&) {
    QtilBluetooth bluetooth(p, false);
    GlobalLogger::info("Qtil clear pairing list lockable: Attempting to remove all paired devices");
    return bluetooth.clear_pairing_list(true);
}

result_e clear_pairing_list_unlocked(P& p, const setting_value_t&) {
    QtilBluetooth bluetooth(p, true);
    GlobalLogger::info("Qtil clear pairing list lockable: Attempting to remove all unlocked paired devices");
    return bluetooth.clear_pairing_list(false);
}

template <typename Reader>
qtil_getter_t battery_getter() {
    return [](P& p, setting_value_t& value) {
        Reader reader(&p);
        std::vector<battery_status_t> statuses;
        const auto r = reader.get_battery_statuses(statuses);
        if (r == result_e::Success) {
            value = std::move(statuses);
        }
        return r;
    };
}

using languages_t = std::vector<std::pair<V, std::uint16_t>>;

languages_t languages_of(R record) {
    languages_t all{{V::EnglishLanguage, 0}, {V::GermanLanguage, 1},   {V::FrenchLanguage, 2},
                    {V::SpanishLanguage, 3}, {V::ChineseLanguage, 4},  {V::JapaneseLanguage, 5},
                    {V::RussianLanguage, 6}, {V::KoreanLanguage, 7}};
    if (record == R::voice_prompt_language_7) {
        std::erase_if(all, [](const auto& l) { return l.first == V::RussianLanguage; });
    } else if (record == R::voice_prompt_language_3) {
        all.resize(3);
    }
    return all;
}

qtil_getter_t language_getter(languages_t languages) {
    return [languages](P& p, setting_value_t& value) {
        std::uint16_t number = 0xFFFF;
        const auto r = p.get_vp_language(number);
        if (r != result_e::Success) {
            return r;
        }
        for (const auto& [v, n] : languages) {
            if (n == number) {
                value = v;
                return result_e::Success;
            }
        }
        GlobalLogger::error("Qtil get_voiceprompt_feature: Received unexpected language {}", number);
        return result_e::CommandUnexpectedPacket;
    };
}

qtil_setter_t language_setter(languages_t languages) {
    return [languages](P& p, const setting_value_t& value) {
        const auto wanted = std::get<V>(value);
        for (const auto& [v, n] : languages) {
            if (v == wanted) {
                return p.set_vp_language(n);
            }
        }
        GlobalLogger::error("Qtil get_voiceprompt_feature:Received invalid language {} from the application", wanted);
        return result_e::InvalidParameter;
    };
}

// Programmable gestures: side (0 left, 1 right) and gesture code of each feature.
struct gesture_t {
    device_feature_e feature;
    std::uint8_t side;
    std::uint8_t gesture;
};

constexpr gesture_t gestures[] = {
    {device_feature_e::ProgrammableLeftSingleTap, 0, 1},  {device_feature_e::ProgrammableLeftDoubleTap, 0, 2},
    {device_feature_e::ProgrammableLeftTripleTap, 0, 3},  {device_feature_e::ProgrammableLeftHold, 0, 5},
    {device_feature_e::ProgrammableRightSingleTap, 1, 1}, {device_feature_e::ProgrammableRightDoubleTap, 1, 2},
    {device_feature_e::ProgrammableRightTripleTap, 1, 3}, {device_feature_e::ProgrammableRightHold, 1, 5},
};
constexpr std::uint8_t gesture_button = 0x18;
constexpr std::uint8_t gesture_device_type = 0;

const value_map_t& gesture_actions() {
    static const value_map_t actions{
        {0x0A, V::ProgrammableActionVolumeUp},      {0x0B, V::ProgrammableActionVolumeDown},
        {0x20, V::ProgrammableActionVoiceAssistant}, {0x53, V::ProgrammableActionPlayPause},
        {0x5A, V::ProgrammableActionNextTrack},     {0x5B, V::ProgrammableActionPreviousTrack},
        {0x93, V::ProgrammableActionANCAmbience},    {0x140, V::ProgrammableActionTeamsShortPress},
        {0x142, V::ProgrammableActionTeamsLongPress}};
    return actions;
}

const gesture_t* find_gesture(device_feature_e feature) {
    for (const auto& g : gestures) {
        if (g.feature == feature) {
            return &g;
        }
    }
    GlobalLogger::error("Qtil set_feature_value: Invalid feature requested: {}", feature);
    return nullptr;
}

}  // namespace

qtil_getter_t QtilFeatureOperations::getter(qtil_record_e record) const {
    if (const auto f = flag_record(record)) {
        return flag_getter(*f);
    }
    if (const auto s = strict_record(record)) {
        return strict_getter(*s);
    }
    switch (record) {
    case R::PCSoundPriority: return get_pc_sound_priority;
    case R::BluetoothMultipoint:
        return flag_getter({reads(&P::get_multipoint_connection_in_sco), {}, V::BluetoothMultipointEnabled,
                            V::BluetoothMultipointDisabled});
    case R::audio_mode_boot: return get_audio_mode_boot;
    case R::audio_mode_dongle: return get_audio_mode_dongle;
    case R::dictation_mode_pskey: return get_dictation_pskey;
    case R::voice_prompts:
    case R::voice_prompts_mmi_lock: return get_voice_prompts;
    case R::audio_notifications_extended:
    case R::audio_notifications_mmi_lock: return audio_notifications_getter(qtil_feature_record(record).description.values);
    case R::AutoPowerOff: return get_auto_power_off;
    case R::Sidetone: return get_sidetone;
    case R::BTName: return get_bt_name;
    case R::PairingList: return get_pairing_list;
    case R::RemovePairedDevice:
    case R::LockPairedDevice:
    case R::UnlockPairedDevice:
    case R::EnterPairingMode:
    case R::clear_pairing_list_all:
    case R::clear_pairing_list_unlocked:
    case R::factory_reset_internal:
    case R::factory_reset_mmi_lock:
    case R::ProductionReset:
    case R::SetPostUpdateLED: return nothing_to_read;
    case R::battery_status_legacy: return battery_getter<QtilOldBatteryStatus>();
    case R::battery_status_new: return battery_getter<QtilNewBatteryStatus>();
    case R::voice_prompt_language_3:
    case R::voice_prompt_language_7:
    case R::voice_prompt_language_8: return language_getter(languages_of(record));
    default: return {};  // the two slider levels, which the feature layer serves itself
    }
}

qtil_setter_t QtilFeatureOperations::setter(qtil_record_e record) const {
    if (const auto f = flag_record(record)) {
        return flag_setter(*f);
    }
    if (const auto s = strict_record(record)) {
        return strict_setter(*s);
    }
    switch (record) {
    case R::PCSoundPriority: return set_pc_sound_priority;
    case R::BluetoothMultipoint: return set_multipoint;
    case R::audio_mode_boot: return set_audio_mode_boot;
    case R::audio_mode_dongle: return set_audio_mode_dongle;
    case R::dictation_mode_pskey: return set_dictation_pskey;
    case R::voice_prompts:
    case R::voice_prompts_mmi_lock: return set_voice_prompts;
    case R::audio_notifications_extended:
    case R::audio_notifications_mmi_lock: return audio_notifications_setter(qtil_feature_record(record).description.values);
    case R::AutoPowerOff: return set_auto_power_off;
    case R::Sidetone: return set_sidetone;
    case R::BTName: return set_bt_name;
    case R::PairingList: return [](P&, const setting_value_t&) { return result_e::FeatureUnsupported; };
    case R::RemovePairedDevice:
    case R::LockPairedDevice:
    case R::UnlockPairedDevice: return paired_device_setter(record);
    case R::EnterPairingMode: return enter_pairing_mode;
    case R::clear_pairing_list_all: return clear_pairing_list_all;
    case R::clear_pairing_list_unlocked: return clear_pairing_list_unlocked;
    case R::factory_reset_internal:
    case R::factory_reset_mmi_lock: return [](P& p, const setting_value_t&) { return p.factory_reset(); };
    case R::ProductionReset: return [](P& p, const setting_value_t&) { return p.production_reset(); };
    case R::SetPostUpdateLED: return [](P& p, const setting_value_t&) { return p.set_output_control_led(2, 1); };
    case R::battery_status_legacy:
    case R::battery_status_new: return [](P&, const setting_value_t&) { return result_e::Success; };
    case R::voice_prompt_language_3:
    case R::voice_prompt_language_7:
    case R::voice_prompt_language_8: return language_setter(languages_of(record));
    default: return {};
    }
}

qtil_feature_t get_voiceprompt_feature(const std::vector<std::pair<feature_value_e, std::uint16_t>>& languages) {
    qtil_feature_t record = qtil_feature_record(R::voice_prompt_language_8);
    record.description.values.clear();
    for (const auto& l : languages) {
        record.description.values.push_back(l.first);
    }
    record.getter = language_getter(languages);
    record.setter = language_setter(languages);
    return record;
}

qtil_feature_t create_mmi_feature(device_feature_e feature, std::vector<feature_value_e> values) {
    qtil_feature_t record;
    record.description = describe(feature, feature_control_type_e::List, device_feature_category_e::Internal,
                                  std::move(values), lock_mode_none, reboot_mode_none, flag_patterns::setting);
    record.getter = [feature](P& p, setting_value_t& value) {
        const auto* g = find_gesture(feature);
        if (g == nullptr) {
            return result_e::InvalidParameter;
        }
        std::uint16_t action = 0;
        const auto r = p.get_mmi_actions(gesture_device_type, g->side, gesture_button, g->gesture, action);
        if (r != result_e::Success) {
            return r;
        }
        value = V::Undefined;
        for (const auto& [code, v] : gesture_actions()) {
            if (code == action) {
                value = v;
            }
        }
        return result_e::Success;
    };
    record.setter = [feature](P& p, const setting_value_t& value) {
        const auto* g = find_gesture(feature);
        if (g == nullptr) {
            return result_e::InvalidParameter;
        }
        const auto wanted = std::get<V>(value);
        for (const auto& [code, v] : gesture_actions()) {
            if (v == wanted) {
                return p.set_mmi_actions(gesture_device_type, g->side, gesture_button, g->gesture,
                                         static_cast<std::uint16_t>(code));
            }
        }
        GlobalLogger::error(
            "Qtil set_feature_value: Received invalid button gesture feature value {} from the application", wanted);
        return result_e::InvalidParameter;
    };
    return record;
}

std::vector<qtil_feature_t> qtil_gesture_features() {
    const std::vector<V> media{V::ProgrammableActionPlayPause,  V::ProgrammableActionNextTrack,
                               V::ProgrammableActionPreviousTrack, V::ProgrammableActionVolumeUp,
                               V::ProgrammableActionVolumeDown, V::ProgrammableActionVoiceAssistant,
                               V::ProgrammableActionANCAmbience};
    std::vector<qtil_feature_t> records;
    for (const auto& g : gestures) {
        if (g.feature == device_feature_e::ProgrammableLeftDoubleTap) {
            records.push_back(create_mmi_feature(g.feature, {V::ProgrammableActionTeamsLongPress}));
        } else if (g.feature == device_feature_e::ProgrammableLeftSingleTap) {
            records.push_back(create_mmi_feature(g.feature, {V::ProgrammableActionTeamsShortPress}));
        } else {
            records.push_back(create_mmi_feature(g.feature, media));
        }
    }
    return records;
}

}  // namespace ulvor::dci
