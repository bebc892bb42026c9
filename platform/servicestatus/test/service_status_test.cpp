#include <gtest/gtest.h>

#include "platform/servicestatus/service_status.h"

namespace ulvor::platform::servicestatus {
namespace {

TEST(ServiceStatus, AnUnknownOrOddlyNamedUnitIsNotRunning) {
    auto status = make_systemd_service_status();
    // Without a system bus there is no answer; with one, the unit does not exist.
    const auto answer = status->is_running("UlvorlinkNoSuchService");
    EXPECT_TRUE(!answer || !*answer);
    EXPECT_EQ(status->is_running("bad name; rm"), false);
}

TEST(ServiceStatus, TheFakeRunsTheNamedServices) {
    FakeServiceStatus fake({"UlvorlinkAgent"});
    EXPECT_EQ(fake.is_running("UlvorlinkAgent"), true);
    EXPECT_EQ(fake.is_running("UlvorlinkService"), false);
}

}  // namespace
}  // namespace ulvor::platform::servicestatus
