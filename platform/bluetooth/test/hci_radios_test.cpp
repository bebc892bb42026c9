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

#include "platform/bluetooth/bluez_devices.h"

namespace ulvor::platform::bluetooth {
namespace {

TEST(BluezDevices, NamesAreBounded) {
    const auto devices = list_bluez_devices();
    if (devices.empty()) {
        GTEST_SKIP() << "no BlueZ on the system bus";
    }
    for (const auto& d : devices) {
        EXPECT_LE(d.name.size(), max_remote_name_bytes);
    }
}

}  // namespace
}  // namespace ulvor::platform::bluetooth
