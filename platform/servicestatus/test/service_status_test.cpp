#include <gtest/gtest.h>

#include <string>

#include "platform/servicestatus/service_status.h"
#include "platform/sim/private_dbus.h"

namespace ulvor::platform::servicestatus {
namespace {

using sim::PrivateDbus;

constexpr const char* unit_path = "/org/freedesktop/systemd1/unit/UlvorlinkAgent_service";

// systemd as python3-dbusmock's template serves it on a private system bus, with one unit.
class SystemdMock : public ::testing::Test {
protected:
    void SetUp() override {
        bus_.start_template("systemd");
        bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.DBus.Mock",
                  "AddMockUnit", "s", "UlvorlinkAgent.service");
    }
    void set_state(const char* state) {
        bus_.call("org.freedesktop.systemd1", unit_path, "org.freedesktop.DBus.Mock", "UpdateProperties", "sa{sv}",
                  "org.freedesktop.systemd1.Unit", 1, "ActiveState", "s", state);
    }
    PrivateDbus bus_;
    std::unique_ptr<ServiceStatus> status_ = make_systemd_service_status();
};

TEST_F(SystemdMock, EveryStateButStoppedCountsAsRunning) {
    struct {
        const char* state;
        bool running;
    } const cases[] = {
        {"inactive", false}, {"failed", false}, {"active", true},
        {"activating", true}, {"deactivating", true}, {"reloading", true},
    };
    for (const auto& c : cases) {
        set_state(c.state);
        EXPECT_EQ(status_->is_running("UlvorlinkAgent"), c.running) << c.state;
    }
}

TEST_F(SystemdMock, FollowsAUnitStartedAndStopped) {
    EXPECT_EQ(status_->is_running("UlvorlinkAgent"), false);
    bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
              "StartUnit", "ss", "UlvorlinkAgent.service", "replace");
    EXPECT_EQ(status_->is_running("UlvorlinkAgent"), true);
    bus_.call("org.freedesktop.systemd1", "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
              "StopUnit", "ss", "UlvorlinkAgent.service", "replace");
    EXPECT_EQ(status_->is_running("UlvorlinkAgent"), false);
}

TEST_F(SystemdMock, AnUnknownOrOddlyNamedUnitIsNotRunning) {
    // The mock answers an unknown unit with an error of its own rather than NoSuchUnit:
    // either way the unit is not reported running.
    const auto answer = status_->is_running("UlvorlinkNoSuchService");
    EXPECT_TRUE(!answer || !*answer);
    EXPECT_EQ(status_->is_running("bad name; rm"), false);
    EXPECT_EQ(status_->is_running(""), false);
}

TEST(ServiceStatus, WithoutSystemdThereIsNoAnswer) {
    PrivateDbus bus;  // a system bus with no systemd on it
    EXPECT_EQ(make_systemd_service_status()->is_running("UlvorlinkAgent"), std::nullopt);
}

}  // namespace
}  // namespace ulvor::platform::servicestatus
