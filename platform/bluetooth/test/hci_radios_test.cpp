#include <gtest/gtest.h>

#include "platform/bluetooth/hci_radios.h"

namespace ulvor::platform::bluetooth {
namespace {

TEST(HciRadios, ListsEachRadioByItsDeviceName) {
    const auto radios = list_hci_radios();
    if (radios.empty()) {
        GTEST_SKIP() << "no Bluetooth radio on this machine";
    }
    for (const auto& r : radios) {
        EXPECT_EQ(r.device.rfind("hci", 0), 0u);
    }
}

}  // namespace
}  // namespace ulvor::platform::bluetooth

