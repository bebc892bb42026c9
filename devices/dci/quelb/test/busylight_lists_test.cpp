#include "dci/quelb/busylight_lists.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

TEST(BusylightLists, HoldEveryEntry) {
    EXPECT_EQ(busylight_light_modes().size(), 5u);
    EXPECT_EQ(busylight_play_flags_a(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(busylight_play_flags_b(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(busylight_volume_bytes().size(), 4u);
    EXPECT_EQ(busylight_ringtone_bytes().size(), 3u);
}

TEST(BusylightLists, CommandsAreCheckedAndMapped) {
    struct row_t {
        busylight_command_t command;
        result_e result;
        busylight_bytes_t bytes;
    };
    const row_t rows[] = {
        {{0, 1, 0, 4, 1}, result_e::Success, {6, 1}},
        {{4, 0, 1, 2, 3}, result_e::Success, {3, 3}},
        {{5, 1, 0, 1, 1}, result_e::InvalidParameter, {}},
        {{0, 1, 0, 0, 1}, result_e::InvalidParameter, {}},
        {{0, 1, 0, 1, 4}, result_e::InvalidParameter, {}},
        {{0, 2, 0, 1, 1}, result_e::InvalidParameter, {}},
        {{0, 1, -1, 1, 1}, result_e::InvalidParameter, {}},
    };
    for (const auto& r : rows) {
        busylight_bytes_t bytes;
        EXPECT_EQ(check_busylight_command(r.command, bytes), r.result);
        EXPECT_EQ(bytes.volume_byte, r.bytes.volume_byte);
        EXPECT_EQ(bytes.ringtone_byte, r.bytes.ringtone_byte);
    }
}

}  // namespace
}  // namespace ulvor::dci
