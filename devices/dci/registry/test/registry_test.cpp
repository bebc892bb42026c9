// The families' registry: no identity is claimed by two families (so the order of the
// families in the table does not matter), every class but the generic one has a row, and
// the settings the program hands over reach the devices made.

#include <gtest/gtest.h>

#include <set>

#include "dci/common/product_ids.h"
#include "dci/registry/device_registry.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_keystore.h"
#include "recording_logger.h"

namespace ulvor::dci::test {
namespace {

// The family of a class, as the table's rows are grouped.
int family_of(device_class_e c) {
    switch (c) {
    case device_class_e::YkushDevice: return 1;
    case device_class_e::CxntDevice:
    case device_class_e::Cxnt31993Device: return 2;
    case device_class_e::QuelbDevice: return 3;
    case device_class_e::XandrelDevice: return 4;
    case device_class_e::QtilCableDevice:
    case device_class_e::QtilDevice: return 5;
    case device_class_e::TrennicBaseStationDevice: return 6;
    case device_class_e::RtxDongle:
    case device_class_e::RtxDevice: return 7;
    default: return 0;
    }
}

TEST(DeviceRegistry, NoIdentityIsClaimedByTwoFamilies) {
    const auto& table = device_family_table();
    for (const std::uint16_t vendor : {ulvor_vendor_id, ykush_vendor_id, conexant_vendor_id}) {
        for (std::uint32_t pid = 0; pid <= 0xFFFF; ++pid) {
            hardware_id_t id;
            id.vendor_id = vendor;
            id.product_id = static_cast<std::uint16_t>(pid);
            id.version_number = 0x0200;
            // The texts some rules look at, so that those rules are tried too.
            id.vendor_name = std::string(cxnt31993_vendor_text);
            id.product_name = std::string(qtil_cable_product_text);
            std::set<int> families;
            for (const auto& row : table) {
                if (row.claims(id)) {
                    families.insert(family_of(row.device_class));
                }
            }
            ASSERT_LE(families.size(), 1u) << std::hex << vendor << ":" << pid;
        }
    }
}

TEST(DeviceRegistry, EveryClassHasARowThatMakesIt) {
    std::set<device_class_e> made;
    for (const auto& row : device_family_table()) {
        ASSERT_TRUE(row.claims);
        ASSERT_TRUE(row.make);
        made.insert(row.device_class);
    }
    EXPECT_EQ(made.size(), static_cast<std::size_t>(device_class_e::RtxDevice));
    EXPECT_FALSE(made.count(device_class_e::PUnknownUsbDevice));
}

TEST(DeviceRegistry, TheHandedOverKeystoreLoginReachesTheBase) {
    ScopedRecordingLogger log;
    const auto keys = family_setting_keys();
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys.front(), trennic_keystore_login_key);
    const hardware_id_t id{ulvor_vendor_id, trennic_base_product_ids[0], 0x0100, {}, "", "", ""};
    for (const std::string login : {"", "0x1357,0x2468,3,5,0xFF01"}) {
        family_settings_t settings;
        if (!login.empty()) {
            settings[std::string(trennic_keystore_login_key)] = login;
        }
        const auto base = std::dynamic_pointer_cast<TrennicBaseStationDevice>(
            make_device_factory({}, settings)->create_device({}, id, device_connection_e::USB));
        ASSERT_TRUE(base);
        EXPECT_EQ(base->get_keystore_login(), login);
    }
}

}  // namespace
}  // namespace ulvor::dci::test
