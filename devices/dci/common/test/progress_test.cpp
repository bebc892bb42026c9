/*
 * Checks the integer percentages of progress reports, which round down and give 0 for an empty
 * total.
 */
#include <gtest/gtest.h>

#include "dci/common/progress.h"

namespace ulvor::dci {
namespace {

TEST(Progress, PercentsNeitherOverflowNorDivideByZero) {
    struct case_t {
        std::uint64_t done;
        std::uint64_t total;
        std::uint32_t expected;
    };
    const std::uint64_t big = 6ull * 1024 * 1024 * 1024;  // 6 GiB: done * 100 exceeds 32 bits
    // For UINT64_MAX, done * 100 would overflow even 64 bits.
    const case_t cases[] = {
        {0, 0, 0}, {5, 0, 0}, {1, 3, 33}, {200, 200, 100}, {big / 2, big, 50}, {UINT64_MAX, UINT64_MAX, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(percent_of(c.done, c.total), c.expected) << c.done << "/" << c.total;
    }
}

TEST(Progress, StagesCountEqually) {
    EXPECT_EQ(stage_percent(1, 3, 50, 200), 41u);  // (100 + 25) / 3
    // Two finished stages of three give 200 / 3 = 66, and the empty current stage adds nothing.
    EXPECT_EQ(stage_percent(2, 3, 0, 0), 66u);
    EXPECT_EQ(stage_percent(0, 0, 1, 1), 0u);
}

}  // namespace
}  // namespace ulvor::dci
