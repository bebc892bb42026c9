// The Zoltrik device's settings, status, descriptors, partition and version queries and
// its control commands, each one or two exchanges of the command protocol.

#include <algorithm>
#include <variant>

#include "dci/common/logger.h"
#include "dci/common/text.h"
#include "dci/conexant/cxnt_zoltrik_protocol.h"
#include "dci/device/audio_features.h"

namespace ulvor::dci {
namespace {

using namespace std::chrono_literals;
using V = feature_value_e;

constexpr std::int32_t sidetone_max = 69;
constexpr std::uint32_t sidetone_zero_gain = 187;
constexpr std::size_t descriptor_chunk_characters = 25;

feature_value_e value_of(const device_setting_t& setting) { return std::get<feature_value_e>(setting.value); }

}  // namespace

result_e CxntZoltrikProtocol::get_word(std::uint16_t command_id, std::uint32_t& word) {
    std::vector<std::uint32_t> words;
    const auto r = get_command(command_id, words, 1);
    if (r != result_e::Success) {
        return r;
    }
    if (words.empty()) {
        return result_e::CommandUnexpectedPacket;
    }
    word = words[0];
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_audio_limiter(device_setting_t& setting) {
    std::uint32_t on = 0;
    if (const auto r = get_word(0x1DB, on); r != result_e::Success) {
        return r;
    }
    if (on == 0) {
        setting.value = V::AudioLimiterDisabled;
        return result_e::Success;
    }
    std::uint32_t region = 0;
    if (const auto r = get_word(0x9A, region); r != result_e::Success) {
        return r;
    }
    if (region > 1) {
        GlobalLogger::error("CxntZoltrikProtocol::get_audio_limiter: Received unexpected audio limiter {:04x}", region);
        return result_e::CommandUnexpectedPacket;
    }
    setting.value = region == 0 ? V::AudioLimiterEU : V::AudioLimiterAU;
    return result_e::Success;
}

result_e CxntZoltrikProtocol::set_audio_limiter(const device_setting_t& setting) {
    const auto v = value_of(setting);
    if (v != V::AudioLimiterDisabled && v != V::AudioLimiterEU && v != V::AudioLimiterAU) {
        return result_e::InvalidParameter;
    }
    if (v != V::AudioLimiterDisabled) {
        if (const auto r = set_command(0x99, {v == V::AudioLimiterEU ? 0u : 1u}); r != result_e::Success) {
            return r;
        }
    }
    const auto r = set_command(0xDB, {v == V::AudioLimiterDisabled ? 0u : 1u});
    if (r == result_e::Success) {
        timing_->sleep(std::chrono::milliseconds(get_settle_delay()));
    }
    return r;
}

namespace {

// A setting of two values on one word: the getter's command, the setter's, and which
// value the device's 1 means.
struct toggle_t {
    std::uint16_t get, set;
    feature_value_e one, zero;
    const char* unexpected;
};

constexpr toggle_t convenient_call{0x9E, 0x9D, V::ConvenientCallEnabled, V::ConvenientCallDisabled,
                                   "CxntZoltrikProtocol::get_convenient_call: Received unexpected convenient call {:04x}"};
constexpr toggle_t led_button{0x9C, 0x9B, V::LEDAndButtonDisabled, V::LEDAndButtonEnabled,
                              "CxntZoltrikProtocol::get_led_button_status: Received unexpected led and button status "
                              "{:04x}"};
constexpr toggle_t busylight{0x1EA, 0xEA, V::BusylightStateBusy, V::BusylightStateAuto,
                             "CxntZoltrikProtocol::get_busylight_state: BusylightState: Received unexpected busylight "
                             "state {:04x}"};
constexpr toggle_t boom_arm{0x1EB, 0xEB, V::BoomArmAnswerCallEnabled, V::BoomArmAnswerCallDisabled,
                            "CxntZoltrikProtocol::get_boom_arm_answer_call: Received unexpected boom arm answer call "
                            "{:04x}"};

}  // namespace

#define ZOLTRIK_TOGGLE(name, table)                                                                   \
    result_e CxntZoltrikProtocol::get_##name(device_setting_t& setting) {                              \
        std::uint32_t w = 0;                                                                           \
        if (const auto r = get_word(table.get, w); r != result_e::Success) {                           \
            return r;                                                                                  \
        }                                                                                              \
        if (w > 1) {                                                                                   \
            GlobalLogger::error(fmt::runtime(table.unexpected), w);                                    \
            return result_e::CommandUnexpectedPacket;                                                  \
        }                                                                                              \
        setting.value = w == 1 ? table.one : table.zero;                                               \
        return result_e::Success;                                                                      \
    }                                                                                                  \
    result_e CxntZoltrikProtocol::set_##name(const device_setting_t& setting) {                        \
        const auto v = value_of(setting);                                                              \
        if (v != table.one && v != table.zero) {                                                       \
            return result_e::InvalidParameter;                                                         \
        }                                                                                              \
        return set_command(table.set, {v == table.one ? 1u : 0u});                                     \
    }

ZOLTRIK_TOGGLE(convenient_call, convenient_call)
ZOLTRIK_TOGGLE(led_button_status, led_button)
ZOLTRIK_TOGGLE(busylight_state, busylight)
ZOLTRIK_TOGGLE(boom_arm_answer_call, boom_arm)

#undef ZOLTRIK_TOGGLE

result_e CxntZoltrikProtocol::get_extended_busylight_state(device_setting_t& setting) {
    std::uint32_t s = 0, d = 0;
    if (const auto r = get_word(0x1EA, s); r != result_e::Success) {
        return r;
    }
    if (const auto r = get_word(0x1EC, d); r != result_e::Success) {
        return r;
    }
    if (d == 1) {
        setting.value = V::BusylightStateAuto;
    } else if (d == 0 && s == 0) {
        setting.value = V::BusylightStateFree;
    } else if (d == 0 && s == 1) {
        setting.value = V::BusylightStateBusy;
    } else {
        GlobalLogger::error(
            "CxntZoltrikProtocol::get_extended_busylight_state: Received unexpected busylight state {:04x}, and "
            "Disable state {:04x}",
            s, d);
        return result_e::CommandUnexpectedPacket;
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::set_extended_busylight_state(const device_setting_t& setting) {
    const auto v = value_of(setting);
    std::uint32_t s = 0, d = 0;
    if (v == V::BusylightStateAuto) {
        d = 1;
    } else if (v == V::BusylightStateBusy) {
        s = 1;
    } else if (v != V::BusylightStateFree) {
        GlobalLogger::error("CxntZoltrikProtocolImpl::set_extended_busylight_state: Unsupported feature value {:04x}",
                            static_cast<std::uint32_t>(v));
        return result_e::InvalidParameter;
    }
    if (const auto r = set_command(0xEA, {s}); r != result_e::Success) {
        return r;
    }
    const auto r = set_command(0xEC, {d});
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::set_extended_busylight_state: Failed to set Busylight Disable State");
    }
    return r;
}

result_e CxntZoltrikProtocol::set_post_update_led(const device_setting_t&) { return set_command(0x97, {8}); }

result_e CxntZoltrikProtocol::get_sidetone(device_setting_t& setting) {
    std::vector<std::uint32_t> words;
    if (const auto r = get_command(0x1E9, words, 2); r != result_e::Success) {
        return r;
    }
    if (words.size() < 2) {
        GlobalLogger::error("CxntZoltrikProtocol::get_sidetone: Unexpected response size");
        return result_e::CommandUnexpectedPacket;
    }
    if (words[0] > 1) {
        GlobalLogger::error("CxntZoltrikProtocol::get_sidetone: Received unexpected mute value {:04x}", words[0]);
        return result_e::CommandUnexpectedPacket;
    }
    const std::uint32_t gain = words[1] & 0xFF;
    GlobalLogger::debug("CxntZoltrikProtocol::get_sidetone: Mute: {}, Gain {:#04x}", words[0], gain);
    volume_level_t level;
    level.channel = static_cast<channel_number_e>(0);
    level.flag = 1;
    level.has_mute = 1;
    level.muted = words[0] == 1 ? 1 : 0;
    level.max_level = sidetone_max;
    level.level = gain == 0 ? sidetone_max : static_cast<std::int32_t>(gain) - static_cast<std::int32_t>(sidetone_zero_gain);
    setting.value = level;
    return result_e::Success;
}

result_e CxntZoltrikProtocol::set_sidetone(const device_setting_t& setting) {
    volume_level_t level;
    if (const auto r = AudioFeatures::get_volume_level_from_setting(setting, static_cast<channel_number_e>(0), level);
        r != result_e::Success) {
        return r;
    }
    if (level.max_level <= 0) {
        return result_e::InvalidParameter;
    }
    const std::int32_t max = level.max_level;
    const std::int32_t percent = max == 100 ? level.level : (level.level * 100 + (max + 1) / 2) / max;
    std::uint32_t gain = 0;
    if (percent < 100) {
        const std::int32_t l = max == sidetone_max ? level.level : (level.level * sidetone_max + (max + 1) / 2) / max;
        gain = static_cast<std::uint32_t>(l - sidetone_max) & 0xFF;
    }
    GlobalLogger::debug("CxntZoltrikProtocol::set_sidetone: Setting gain to {:#04x}", gain);
    if (level.has_mute) {
        if (const auto r = set_command(0xE9, {0, level.muted ? 1u : 0u}); r != result_e::Success) {
            return r;
        }
    }
    return set_command(0xE9, {1, gain});
}

result_e CxntZoltrikProtocol::get_device_status_new(std::uint32_t& status) {
    status = 0xFFFFFFFF;
    auto b = make_buffer(0x1E8, 1, true, {}, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::get_device_status_new: command failed {}", r);
        return r;
    }
    if (b.word_count() != 1) {
        GlobalLogger::error("CxntZoltrikProtocol::get_device_status_new: Response returned with incorrect size {:#04x}",
                            b.word_count());
        return result_e::CommandUnexpectedPacket;
    }
    status = b.word(0);
    GlobalLogger::debug("CxntZoltrikProtocol::get_device_status_new: {:#04x} {:#04x}", b.command_id(), status);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_device_status_old(std::uint32_t& status) {
    status = 0;
    auto b = make_buffer(0x96, 2, true, {}, zoltrik_module_device);
    if (const auto r = command(b); r != result_e::Success) {
        return r;
    }
    const bool playback = (b.word(0) & 1) != 0;
    const bool recording = (b.word(1) & 1) != 0;
    GlobalLogger::debug("CxntZoltrikProtocol::get_device_status_old: {:#04x} {:#04x} {:#04x}", b.command_id(),
                        b.word(0), b.word(1));
    GlobalLogger::debug("CxntZoltrikProtocol::get_device_status_old: playback {} recording {}",
                        playback ? "ON " : "OFF", recording ? "ON " : "OFF");
    status = playback && recording ? 2 : playback ? 3 : recording ? 4 : 1;
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_string_descriptor(std::uint8_t index, std::string& text) {
    auto header = make_buffer(0x13A, 0, true, {index, 0, 2}, zoltrik_module_device);
    if (const auto r = command(header); r != result_e::Success) {
        return r;
    }
    const std::uint32_t length = header.word(0) & 0xFF;
    if (length < 2) {
        GlobalLogger::error("CxntZoltrikProtocol::get_string_descriptor: Invalid descriptor size {}", length);
        return result_e::CommandUnexpectedPacket;
    }
    std::size_t n = (length - 2) / 2;
    std::uint32_t offset = 0;
    std::string out;
    while (n > 0) {
        const std::size_t k = std::min(n, descriptor_chunk_characters);
        auto b = make_buffer(0x13A, 0, true, {index, offset, static_cast<std::uint32_t>(((k + 1) * 2) & 0xFF)},
                             zoltrik_module_device);
        if (const auto r = command(b); r != result_e::Success) {
            GlobalLogger::error(
                "CxntZoltrikProtocol::get_string_descriptor: Failed to read chunk at offset {} for descriptor {}",
                offset, index);
            return r;
        }
        out += wstring_from_utf16le(b.bytes.data() + 12, std::min<std::size_t>(k, 25));
        offset += static_cast<std::uint32_t>(2 * k);
        n -= k;
    }
    text = out;
    GlobalLogger::info("CxntZoltrikProtocol::get_string_descriptor: Successfully read string '{}' for descriptor {}",
                       text, index);
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_active_partition(fw_partition_e& partition) {
    if (chipset_ == chipset_e::SingleImage) {
        partition = fw_partition_e::Single;
        return result_e::Success;
    }
    auto b = make_buffer(0x1CF, 1, true, {}, zoltrik_module_device);
    if (const auto r = command(b); r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::get_active_partition: could not get active partition ({})", r);
        return r;
    }
    const std::uint32_t p = b.word(0) & 0xFF;
    GlobalLogger::info("CxntZoltrikProtocol::get_active_partition: Active partition {}", p);
    switch (p) {
    case 0: partition = fw_partition_e::Single; break;
    case 1: partition = fw_partition_e::Partition1; break;
    case 2: partition = fw_partition_e::Partition2; break;
    default:
        GlobalLogger::error("CxntZoltrikProtocol::get_active_partition: unexpected partition [{:#04x}]", p);
        partition = fw_partition_e::Invalid;
    }
    return result_e::Success;
}

result_e CxntZoltrikProtocol::version_query(std::uint16_t command_id, std::uint32_t module, std::uint16_t& a,
                                            std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) {
    auto f = make_buffer(command_id, 4, true, {}, module);
    if (const auto r = command(f); r != result_e::Success) {
        return r;
    }
    return parse_firmware_version_response(f, a, b, c, d);
}

result_e CxntZoltrikProtocol::get_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c,
                                                   std::uint16_t& d) {
    return version_query(0x103, zoltrik_module_device, a, b, c, d);
}

result_e CxntZoltrikProtocol::get_dsp_firmware_version(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c,
                                                       std::uint16_t& d) {
    return version_query(0x501, zoltrik_module_dsp, a, b, c, d);
}

result_e CxntZoltrikProtocol::parse_firmware_version_response(const protocol_buffer_t& reply, std::uint16_t& a,
                                                              std::uint16_t& b, std::uint16_t& c, std::uint16_t& d) {
    if (chipset_ == chipset_e::SingleImage && reply.word_count() != 4) {
        GlobalLogger::error(
            "CxntZoltrikProtocol::parse_firmware_version_response: Firmware version returned with unexpected size "
            "{:#04x}",
            reply.word_count());
        return result_e::CommandRetry;
    }
    a = static_cast<std::uint16_t>(reply.word(0));
    b = static_cast<std::uint16_t>(reply.word(1));
    c = static_cast<std::uint16_t>(reply.word(2));
    d = static_cast<std::uint16_t>(reply.word(3));
    return result_e::Success;
}

result_e CxntZoltrikProtocol::get_tws_support(std::uint32_t& value) {
    auto b = make_buffer(0x1DB, 1, true, {}, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::get_tws_support: command failed with result {}", r);
        return r;
    }
    value = b.word(0);
    return r;
}

result_e CxntZoltrikProtocol::event_handler_enable(bool on) {
    auto b = make_buffer(0x5F, 0, false, {on ? 1u : 0u}, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::event_handler_enable: command failed with result {}", r);
    }
    return r;
}

result_e CxntZoltrikProtocol::reset_dsp(std::uint32_t mode, std::uint16_t dsp_id) {
    std::vector<std::uint32_t> payload{mode};
    if (dsp_id != 0) {
        payload.push_back(dsp_id);
    }
    auto b = make_buffer(0xA6, 0, true, payload, zoltrik_module_device);
    const auto r = command(b);
    if (r != result_e::Success) {
        GlobalLogger::error("CxntZoltrikProtocol::reset_dsp: I2C DSP reset command failed {}, mode: {}, dsp id: {}", r,
                            mode, dsp_id);
    }
    return r;
}

result_e CxntZoltrikProtocol::send_firmware_packet(std::uint16_t command_id, const std::uint8_t* data,
                                                   std::uint32_t length) {
    if (length > max_payload_bytes) {
        return result_e::InvalidParameter;
    }
    auto b = make_buffer(command_id, 1, true, {}, zoltrik_module_device);
    b.set_word_count(static_cast<std::uint16_t>((length + 3) / 4));
    std::copy_n(data, length, b.bytes.begin() + 10);
    GlobalLogger::debug("CxntZoltrikProtocol::send_firmware_packet: firmware update size {:#04x}, op {:#04x}",
                        b.word_count(), command_id);
    if (length >= 8) {
        GlobalLogger::debug(
            "CxntZoltrikProtocol::send_firmware_packet: firmware update {:#04x}:{:#04x}:{:#04x}:{:#04x} .... "
            "{:#04x}:{:#04x}:{:#04x}:{:#04x}:{:#04x}",
            data[0], data[1], data[2], data[3], data[length - 5], data[length - 4], data[length - 3], data[length - 2],
            data[length - 1]);
    }
    return command(b);
}

}  // namespace ulvor::dci
