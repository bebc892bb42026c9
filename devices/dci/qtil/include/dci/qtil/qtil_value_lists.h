#pragma once
// Small lists the Qtil family checks commands and answers against: the optional commands
// whose "not supported" answers are logged quietly, the audio-notification and
// voice-prompt language codes of the devices, and the firmware-upgrade error codes and
// data-command capacities. Built once; read from any thread.

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dci/common/feature_value.h"
#include "dci/common/result.h"

namespace ulvor::dci {

// Commands a device may lack: their word sequences (group, command, sometimes a third).
const std::vector<std::vector<std::uint16_t>>& qtil_optional_commands();

// Whether a command's words equal one optional sequence in length and every word.
bool is_qtil_optional_command(std::span<const std::uint16_t> words);

// A setting value and the device code it travels as.
struct value_code_t {
    feature_value_e value;
    std::int32_t code;
};

const std::vector<value_code_t>& audio_notification_codes();
// The allowed values of the two audio-notification records.
const std::vector<feature_value_e>& audio_notification_values_a();
const std::vector<feature_value_e>& audio_notification_values_b();

// The device's audio-notification code as one of a record's allowed values;
// CommandUnexpectedPacket, after a log line, for a code without a pair or a value the
// record does not allow.
result_e decode_audio_notification(std::int32_t code, std::span<const feature_value_e> allowed, feature_value_e& value);
// The code to send for a value; InvalidParameter for a value the record does not allow
// (without a log line) or one without a code (with one).
result_e encode_audio_notification(feature_value_e value, std::span<const feature_value_e> allowed, std::int32_t& code);

// Voice-prompt languages and the device's language codes, for the three language records.
const std::vector<value_code_t>& voice_prompt_languages_8();
const std::vector<value_code_t>& voice_prompt_languages_7();
const std::vector<value_code_t>& voice_prompt_languages_3();

struct qtil_upgrade_error_t {
    std::int32_t code;
    std::string text;
    result_e result;
};

// The upgrade error indications a device sends, with their texts and results.
std::span<const qtil_upgrade_error_t> qtil_upgrade_errors();

// The result of an upgrade error code, logged with its text; GenericFailure, with a log
// line, for a code the table lacks.
result_e convert_app_error_to_dci(std::uint16_t code);

// An upgrade data command (by its capability number) and the largest block it carries.
struct upgrade_capability_candidate_t {
    std::int32_t command;
    std::uint16_t capacity;
};

// Largest block first.
const std::list<upgrade_capability_candidate_t>& upgrade_capability_candidates();

// The (command, maximum payload) pair an upgrade uses: the first candidate the device
// supports whose block holds the device's maximum payload; none when no candidate fits.
std::optional<std::pair<std::int32_t, std::uint16_t>> pick_upgrade_capability(
    std::span<const std::int32_t> supported_commands, std::uint16_t max_payload_size);

}  // namespace ulvor::dci
