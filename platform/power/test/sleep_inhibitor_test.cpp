#include "platform/power/sleep_inhibitor.h"

#include <gtest/gtest.h>

namespace {

using ulvor::platform::power::SleepInhibitor;

// CI machines have no system bus; a desktop has logind. Either way the object must end
// up in a consistent state and release what it holds.
TEST(SleepInhibitor, AcquireEitherHoldsTheLockOrFailsCleanly) {
    SleepInhibitor s;
    const auto e = s.acquire("Ulvorlink tests", "Checking the sleep inhibitor");
    EXPECT_EQ(s.held(), !e) << e.message();
    if (!e) {
        EXPECT_FALSE(s.acquire("Ulvorlink tests", "again"));  // already held: nothing more to do
        EXPECT_TRUE(s.held());
    }
    s.release();
    EXPECT_FALSE(s.held());
    s.release();
    if (e) {
        GTEST_SKIP() << "no logind on the system bus here (" << e.message() << "); only the failure path ran";
    }
}

}  // namespace
