/*
 * Holds the allowed values of a busylight command and checks a command against them. Each list is
 * built on the first call and then shared, so the returned references stay valid while the program
 * runs.
 */
#include "dci/quelb/busylight_lists.h"

#include <algorithm>

namespace ulvor::dci {

const std::vector<std::int32_t>& busylight_light_modes() {
    static const std::vector<std::int32_t> modes{0, 1, 2, 3, 4};
    return modes;
}

const std::vector<std::int32_t>& busylight_play_flags_a() {
    static const std::vector<std::int32_t> flags{1, 0};
    return flags;
}

const std::vector<std::int32_t>& busylight_play_flags_b() {
    static const std::vector<std::int32_t> flags{1, 0};
    return flags;
}

// The steps are uneven, so the byte cannot be computed from the level: level 2 sends 3 and level 4
// sends 6. Level 0 has no entry and is refused.
const std::map<std::int32_t, std::int32_t>& busylight_volume_bytes() {
    static const std::map<std::int32_t, std::int32_t> bytes{{1, 1}, {2, 3}, {3, 5}, {4, 6}};
    return bytes;
}

const std::map<std::int32_t, std::int32_t>& busylight_ringtone_bytes() {
    static const std::map<std::int32_t, std::int32_t> bytes{{1, 1}, {2, 2}, {3, 3}};
    return bytes;
}

result_e check_busylight_command(const busylight_command_t& command, busylight_bytes_t& bytes) {
    const auto in = [](const std::vector<std::int32_t>& list, std::int32_t value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    const auto volume = busylight_volume_bytes().find(command.volume);
    const auto ringtone = busylight_ringtone_bytes().find(command.ringtone);
    if (!in(busylight_light_modes(), command.light_mode) || !in(busylight_play_flags_a(), command.play_flag_a) ||
        !in(busylight_play_flags_b(), command.play_flag_b) || volume == busylight_volume_bytes().end() ||
        ringtone == busylight_ringtone_bytes().end()) {
        return result_e::InvalidParameter;
    }
    // Written only after all five parts have passed, so a refused command leaves the caller's
    // bytes unchanged.
    bytes.volume_byte = volume->second;
    bytes.ringtone_byte = ringtone->second;
    return result_e::Success;
}

}  // namespace ulvor::dci
