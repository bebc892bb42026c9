/*
 * Checks the conflict checks, the name marks and the platform record against surroundings the
 * tests set up themselves. A global environment first points the instance marks at a private
 * folder, so the name tests see marks made in this process alone. Service checks are fed either a
 * hand-written probe or, with no probe given, a mock systemd on a private bus. The remaining tests
 * read the platform record and an environment variable directly.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "dci/enumeration/platform_info.h"
#include "platform/sim/private_dbus.h"

namespace ulvor::dci::test {
namespace {

// Answers "not running" whatever the name, so the application checks below are decided by the
// instance marks alone.
std::optional<bool> none_running(const std::string&) { return false; }

// The marks of these tests live in a runtime folder of their own, never the user's.
class PrivateRuntimeFolder : public ::testing::Environment {
public:
    void SetUp() override {
        // The process id in the name keeps test binaries running at the same time out of each
        // other's marks.
        folder_ = std::filesystem::temp_directory_path() / ("ulvor-enum-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        // Replaces the whole mode with 0700, so group and others lose whatever access the umask
        // had left them.
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
        set_instance_mark_folder(folder_.string());
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a folder that can't be removed does
        // not fail the run.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::filesystem::path folder_;
};
// Registered during static initialisation, ahead of the first test. GoogleTest takes ownership of
// the pointer and deletes it.
const auto* const runtime_folder = ::testing::AddGlobalTestEnvironment(new PrivateRuntimeFolder);

TEST(ConflictingApplications, ARunningAgentServiceConflicts) {
    std::string output;
    const auto probe = [](const std::string& s) -> std::optional<bool> { return s == "UlvorlinkAgent"; };
    EXPECT_TRUE(check_conflicting_services(output, probe));
    EXPECT_EQ(output, "UlvorlinkAgent is running, might conflict with current application\n");
    // An empty optional means the state could not be told. That counts as no conflict and writes
    // no text.
    std::string unknown;
    EXPECT_FALSE(check_conflicting_services(unknown, [](const std::string&) { return std::optional<bool>(); }));
    EXPECT_TRUE(unknown.empty());
}

// The name systemd knows the shipped agent unit by: the unit file beside the udev rule whose
// program is the agent.
std::string shipped_agent_unit() {
    const char* source = std::getenv("ULVOR_TEST_SOURCE_DIR");
    if (source == nullptr) return {};
    std::error_code ec;
    // With an error code, a missing folder gives an end iterator: the loop is skipped and the
    // empty name fails the caller's assertion.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(source) / "platform/udev", ec)) {
        if (entry.path().extension() != ".service") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("ExecStart=/usr/local/bin/UlvorlinkAgent")) return entry.path().filename().string();
    }
    return {};
}

// The default probe asks systemd: here python3-dbusmock's, on a private system bus, with the
// agent's unit as it ships.
TEST(ConflictingApplications, SystemdsUnitStateDecidesWhetherAServiceConflicts) {
    const std::string unit = shipped_agent_unit();
    ASSERT_FALSE(unit.empty()) << "no shipped unit runs the agent";
    platform::sim::PrivateDbus bus;
    bus.start_template("systemd");
    const char* manager = "/org/freedesktop/systemd1";
    // The unit is known to the mock but not started yet, so the first check must find no conflict.
    bus.call("org.freedesktop.systemd1", manager, "org.freedesktop.DBus.Mock", "AddMockUnit", "s", unit.c_str());
    std::string output;
    EXPECT_FALSE(check_conflicting_services(output));
    EXPECT_TRUE(output.empty()) << output;
    bus.call("org.freedesktop.systemd1", manager, "org.freedesktop.systemd1.Manager", "StartUnit", "ss", unit.c_str(),
             "replace");
    EXPECT_TRUE(check_conflicting_services(output));
    EXPECT_EQ(output, "UlvorlinkAgent is running, might conflict with current application\n");
    bus.call("org.freedesktop.systemd1", manager, "org.freedesktop.systemd1.Manager", "StopUnit", "ss", unit.c_str(),
             "replace");
    // Still holds the line of the check before, while the next one is expected to leave it empty.
    output.clear();
    EXPECT_FALSE(check_conflicting_services(output));
    EXPECT_TRUE(output.empty()) << output;
}

TEST(ConflictingApplications, ASecondCheckInOneProcessDoesNotReportItself) {
    std::string output;
    const std::string own = "trumbek";
    // True means free to run here, the opposite sense of check_conflicting_services, where true
    // means a conflict.
    EXPECT_TRUE(check_conflicting_applications(own, output, none_running)) << output;
    EXPECT_TRUE(output.empty());
    EXPECT_TRUE(check_conflicting_applications(own, output, none_running)) << output;
    EXPECT_TRUE(output.empty());
    // Another program of the maker asking now finds ours.
    EXPECT_TRUE(is_application_running(own, false));
}

TEST(ConflictingApplications, ANameNobodyHoldsIsLeftFree) {
    EXPECT_FALSE(is_application_running("hapsen", false));
    // Asked twice because a query that left a mark behind would make the second answer true.
    EXPECT_FALSE(is_application_running("hapsen", false));
}

TEST(PlatformInfo, CarriesTheFixedTextsAndTheRadioWhenThereIsOne) {
    const auto info = get_platform_info();
    EXPECT_EQ(info.user, "Anonymous");
    EXPECT_EQ(info.machine_id, "00000000-0000-0000-0000-000000000002");
    EXPECT_FALSE(info.extra);
    EXPECT_EQ(info.bluetooth.has_value(), !get_bluetooth_radios().empty());
}

TEST(PlatformInfo, EnvironmentValuesOfTwoHundredCharactersAreRefused) {
    ::setenv("ULVOR_ENUM_TEST_VALUE", std::string(199, 'x').c_str(), 1);
    // 199 characters is the longest value tested as accepted. One more gives an empty optional,
    // just as an unset variable does.
    EXPECT_EQ(get_environment_variable("ULVOR_ENUM_TEST_VALUE")->size(), 199u);
    ::setenv("ULVOR_ENUM_TEST_VALUE", std::string(200, 'x').c_str(), 1);
    EXPECT_FALSE(get_environment_variable("ULVOR_ENUM_TEST_VALUE"));
    ::unsetenv("ULVOR_ENUM_TEST_VALUE");
    EXPECT_FALSE(get_environment_variable("ULVOR_ENUM_TEST_VALUE"));
}

}  // namespace
}  // namespace ulvor::dci::test
