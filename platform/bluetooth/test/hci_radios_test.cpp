#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "platform/bluetooth/hci_radios.h"

namespace ulvor::platform::bluetooth {
namespace {

// The kernel lists each radio in sysfs as hciN (hciN:M are its connections); the list the
// radios give must name the same ones, none on a machine without a radio.
std::set<std::string> radios_in_sysfs() {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/bluetooth", error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("hci", 0) == 0 && name.find(':') == std::string::npos) names.insert(name);
    }
    return names;
}

TEST(HciRadios, ListsEachRadioByItsDeviceName) {
    const auto present = radios_in_sysfs();
    std::set<std::string> listed;
    for (const auto& r : list_hci_radios()) listed.insert(r.device);
    EXPECT_EQ(listed, present);
}

}  // namespace
}  // namespace ulvor::platform::bluetooth

