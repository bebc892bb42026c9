#include "dci/qtil/qtil_value_lists.h"

#include <algorithm>
#include <array>

#include "dci/common/logger.h"

namespace ulvor::dci {

namespace {

using V = feature_value_e;

}  // namespace

const std::vector<std::vector<std::uint16_t>>& qtil_optional_commands() {
    static const std::vector<std::vector<std::uint16_t>> commands{
        {0x0023, 0x0001}, {0x0023, 0x0002}, {0x0019, 0x0001}, {0x0019, 0x000B},
        {0x0019, 0x000F}, {0x0019, 0x0010}, {0x0012, 0x0002}, {0x0012, 0x000F, 0x0001},
        {0x0011, 0x0001}, {0x0009, 0x0001}, {0x0009, 0x0002}, {0x0008, 0x00EF, 0x0001},
        {0x0006, 0x0006}, {0x0006, 0x0014}, {0x0006, 0x001A}, {0x0006, 0x0024},
        {0x0006, 0x0027}, {0x0006, 0x002D}, {0x0006, 0x002E}, {0x0006, 0x002F},
        {0x0006, 0x0032}, {0x0006, 0x004E}, {0x0006, 0x0051}, {0x0006, 0x0052},
        {0x0001, 0x0009}, {0x0001, 0x000D}, {0x0001, 0x0014}, {0x0001, 0x002E},
    };
    return commands;
}

bool is_qtil_optional_command(std::span<const std::uint16_t> words) {
    for (const auto& sequence : qtil_optional_commands()) {
        if (sequence.size() == words.size() && std::equal(sequence.begin(), sequence.end(), words.begin())) {
            return true;
        }
    }
    return false;
}

const std::vector<value_code_t>& audio_notification_codes() {
    static const std::vector<value_code_t> codes{
        {V::AudioNotificationsOff, 0},
        {V::AudioNotificationsTones, 2},
        {V::AudioNotificationsVoicePrompts, 1},
        {V::AudioNotificationsTonesAndVoicePrompts, 4},
        {V::AudioNotificationsDoNotDisturb, 5},
    };
    return codes;
}

const std::vector<feature_value_e>& audio_notification_values_a() {
    static const std::vector<feature_value_e> values{V::AudioNotificationsOff, V::AudioNotificationsTones,
                                                     V::AudioNotificationsVoicePrompts};
    return values;
}

const std::vector<feature_value_e>& audio_notification_values_b() {
    static const std::vector<feature_value_e> values{V::AudioNotificationsTonesAndVoicePrompts,
                                                     V::AudioNotificationsDoNotDisturb};
    return values;
}

result_e decode_audio_notification(std::int32_t code, std::span<const feature_value_e> allowed, feature_value_e& value) {
    for (const auto& pair : audio_notification_codes()) {
        if (pair.code == code) {
            if (std::find(allowed.begin(), allowed.end(), pair.value) != allowed.end()) {
                value = pair.value;
                return result_e::Success;
            }
            break;
        }
    }
    GlobalLogger::error("get_audio_notifications: Received unexpected audio notifications state {}", code);
    return result_e::CommandUnexpectedPacket;
}

result_e encode_audio_notification(feature_value_e value, std::span<const feature_value_e> allowed, std::int32_t& code) {
    if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
        return result_e::InvalidParameter;
    }
    for (const auto& pair : audio_notification_codes()) {
        if (pair.value == value) {
            code = pair.code;
            return result_e::Success;
        }
    }
    GlobalLogger::error("set_audio_notifications: Received invalid audio notifications state {} from the application",
                        value);
    return result_e::InvalidParameter;
}

const std::vector<value_code_t>& voice_prompt_languages_8() {
    static const std::vector<value_code_t> languages{
        {V::EnglishLanguage, 0}, {V::GermanLanguage, 1},   {V::FrenchLanguage, 2},  {V::SpanishLanguage, 3},
        {V::ChineseLanguage, 4}, {V::JapaneseLanguage, 5}, {V::RussianLanguage, 6}, {V::KoreanLanguage, 7},
    };
    return languages;
}

const std::vector<value_code_t>& voice_prompt_languages_7() {
    static const std::vector<value_code_t> languages{
        {V::EnglishLanguage, 0}, {V::GermanLanguage, 1},   {V::FrenchLanguage, 2}, {V::SpanishLanguage, 3},
        {V::ChineseLanguage, 4}, {V::JapaneseLanguage, 5}, {V::KoreanLanguage, 7},
    };
    return languages;
}

const std::vector<value_code_t>& voice_prompt_languages_3() {
    static const std::vector<value_code_t> languages{
        {V::EnglishLanguage, 0}, {V::GermanLanguage, 1}, {V::FrenchLanguage, 2},
    };
    return languages;
}

std::span<const qtil_upgrade_error_t> qtil_upgrade_errors() {
    // Code, text, result.
    static const std::array<qtil_upgrade_error_t, 55> errors{{
        {0x00, "Success", result_e::Success},
        {0x01, "OEM validation success", result_e::GenericFailure},
        {0x10, "Internal error", result_e::GenericFailure},
        {0x11, "Unknown ID", result_e::GenericFailure},
        {0x12, "Bad length", result_e::GenericFailure},
        {0x13, "Wrong variant", result_e::GenericFailure},
        {0x14, "Wrong partition number", result_e::GenericFailure},
        {0x15, "Size, checksum or encryption mismatch", result_e::DeviceRejectedFirmware},
        {0x16, "Type not found", result_e::GenericFailure},
        {0x17, "Open failed", result_e::GenericFailure},
        {0x18, "Write failed", result_e::GenericFailure},
        {0x19, "Close failed", result_e::GenericFailure},
        {0x1A, "SFS Validation failed", result_e::GenericFailure},
        {0x1B, "OEM validation failed", result_e::GenericFailure},
        {0x1C, "Update failed", result_e::GenericFailure},
        {0x1D, "App not ready", result_e::GenericFailure},
        {0x1E, "Load error", result_e::KnownFirmwareIssue},
        {0x1F, "Unexpected loader msg", result_e::GenericFailure},
        {0x20, "Missing loader msg", result_e::GenericFailure},
        {0x21, "Battery low", result_e::FirmwareFailedBatteryLow},
        {0x22, "Invalid sync id", result_e::GenericFailure},
        {0x23, "In error state", result_e::GenericFailure},
        {0x24, "No memory", result_e::GenericFailure},
        {0x25, "Sqif erase", result_e::FirmwareEraseFailed},
        {0x30, "Bad length partition parse", result_e::GenericFailure},
        {0x31, "Bad length too short", result_e::GenericFailure},
        {0x32, "Bad length upgrade header", result_e::GenericFailure},
        {0x33, "Bad length partition header", result_e::GenericFailure},
        {0x34, "Bad length signature", result_e::GenericFailure},
        {0x35, "Bad length datahdr resume", result_e::GenericFailure},
        {0x38, "OEM validation - headers", result_e::GenericFailure},
        {0x39, "OEM validation - upgrade header", result_e::GenericFailure},
        {0x3A, "OEM validation - part header 1", result_e::GenericFailure},
        {0x3B, "OEM validation - part header 2", result_e::GenericFailure},
        {0x3C, "OEM validation - partition data", result_e::GenericFailure},
        {0x3D, "OEM validation - footer", result_e::GenericFailure},
        {0x3E, "OEM validation - memory", result_e::GenericFailure},
        {0x40, "Partition close failed", result_e::GenericFailure},
        {0x41, "Partition close failed header", result_e::GenericFailure},
        {0x42, "No more space in Persistent storage, need a restart", result_e::GenericFailure},
        {0x48, "Partition type mismatch", result_e::GenericFailure},
        {0x49, "Partition type two dfu", result_e::GenericFailure},
        {0x50, "Partition write failed header", result_e::GenericFailure},
        {0x51, "Partition write failed data", result_e::GenericFailure},
        {0x58, "Firmware file too small", result_e::DeviceRejectedFirmware},
        {0x59, "Firmware file too big", result_e::DeviceRejectedFirmware},
        {0x65, "Error 101", result_e::GenericFailure},
        {0x66, "Error 102", result_e::GenericFailure},
        {0x67, "Error 103", result_e::GenericFailure},
        {0x68, "Error 104", result_e::GenericFailure},
        {0x69, "Error 105", result_e::GenericFailure},
        {0x6A, "Error 106", result_e::GenericFailure},
        {0x6B, "Error 107", result_e::GenericFailure},
        {0x80, "Warning: Incompatible app config version", result_e::GenericFailure},
        {0x81, "Warning: Sync ID is different", result_e::GenericFailure},
    }};
    return errors;
}

result_e convert_app_error_to_dci(std::uint16_t code) {
    for (const auto& error : qtil_upgrade_errors()) {
        if (error.code == static_cast<std::int32_t>(code)) {
            GlobalLogger::info("QtilApplicationUpdate:convert_app_error_to_dci: error_ind: code {:#06x} '{}', returning {}",
                               code, error.text, error.result);
            return error.result;
        }
    }
    GlobalLogger::error("QtilApplicationUpdate::convert_app_error_to_dci: got unexpected error_ind, error code: {:#06x}",
                        code);
    return result_e::GenericFailure;
}

const std::list<upgrade_capability_candidate_t>& upgrade_capability_candidates() {
    static const std::list<upgrade_capability_candidate_t> candidates{{3, 620}, {2, 488}, {1, 232}, {0, 84}};
    return candidates;
}

std::optional<std::pair<std::int32_t, std::uint16_t>> pick_upgrade_capability(
    std::span<const std::int32_t> supported_commands, std::uint16_t max_payload_size) {
    for (const auto& candidate : upgrade_capability_candidates()) {
        const bool supported =
            std::find(supported_commands.begin(), supported_commands.end(), candidate.command) != supported_commands.end();
        if (supported && candidate.capacity >= max_payload_size) {
            return std::pair{candidate.command, max_payload_size};
        }
    }
    return std::nullopt;
}

}  // namespace ulvor::dci
