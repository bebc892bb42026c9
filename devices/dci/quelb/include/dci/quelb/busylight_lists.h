#pragma once
// What a busylight command may hold and the bytes its volume and ringtone travel as. A
// command with a part outside its list is refused before anything is sent.

#include <cstdint>
#include <map>
#include <vector>

#include "dci/common/result.h"

namespace ulvor::dci {

const std::vector<std::int32_t>& busylight_light_modes();
const std::vector<std::int32_t>& busylight_play_flags_a();
const std::vector<std::int32_t>& busylight_play_flags_b();
// Volume level to the byte sent.
const std::map<std::int32_t, std::int32_t>& busylight_volume_bytes();
// Ringtone number to the byte sent.
const std::map<std::int32_t, std::int32_t>& busylight_ringtone_bytes();

struct busylight_command_t {
    std::int32_t light_mode = 0;
    std::int32_t play_flag_a = 0;
    std::int32_t play_flag_b = 0;
    std::int32_t volume = 0;
    std::int32_t ringtone = 0;
};

// The bytes a checked command sends.
struct busylight_bytes_t {
    std::int32_t volume_byte = 0;
    std::int32_t ringtone_byte = 0;
};

// Success with the bytes to send, or InvalidParameter when a part is not in its list.
result_e check_busylight_command(const busylight_command_t& command, busylight_bytes_t& bytes);

}  // namespace ulvor::dci
