/*
 * Pins the product tables and the lookups that read them: device roles, product names, Bluetooth
 * records and DECT bases with their headsets. Several tests address table rows by position, so the
 * order of rows is part of what is checked, not just their content. Inserting or moving a row
 * therefore needs matching changes in the sizes, indexes and record numbers used here.
 */
#include "dci/common/device_models.h"
#include "dci/common/dect_devices.h"

#include <set>

#include <gtest/gtest.h>

#include "dci/common/product_ids.h"

namespace ulvor::dci {
namespace {

// The counts catch a row that is lost or added by accident; they are updated along with the
// tables.
TEST(DeviceModels, TablesHoldEveryRow) {
    EXPECT_EQ(device_role_table().size(), 68u);
    EXPECT_EQ(product_name_ids().size(), 6u);
    EXPECT_EQ(bt_known_devices().size(), 33u);
    EXPECT_EQ(bt_vendor_id_map().size(), 1u);
    EXPECT_EQ(dect_base_families().size(), 7u);
    EXPECT_EQ(dect_device_table().size(), 9u);
}

// The vendor counts as much as the product: 0x0880 is an earbud under 0x1395 but Unknown under
// 0x04D8. A product without a role, such as 0x0030, gives Unknown rather than an error.
TEST(DeviceModels, RolesByVendorAndProduct) {
    struct row_t {
        std::uint16_t vendor_id, product_id;
        device_role_e role;
    };
    const row_t rows[] = {
        {0x1395, 0x0880, device_role_e::TrueWirelessEarbud}, {0x1395, 0x0401, device_role_e::ExtensionCable},
        {0x1395, 0x0030, device_role_e::Unknown},            {0x04D8, 0x0880, device_role_e::Unknown},
        {0x1395, 0x0096, device_role_e::Microphone},         {0x1395, 0xFF81, device_role_e::Dongle},
        {0x1395, 0x0074, device_role_e::Busylight},          {0x1395, 0x0602, device_role_e::Camera},
        {0x1395, 0x00CC, device_role_e::Speakerphone},       {0x1395, 0x0787, device_role_e::Headset},
        {0x1395, 0x0189, device_role_e::Dongle},             {0x1395, 0x0193, device_role_e::Unknown},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(device_role_of(r.vendor_id, r.product_id), r.role) << std::hex << r.product_id;
    }
    // Counts rows per role; `operator[]` starts a new role at 0. The three checked roles cover 15
    // + 11 + 35 = 61 of the 68 rows, leaving 7 for the others.
    std::map<device_role_e, int> per_role;
    for (const auto& [pid, role] : device_role_table()) {
        ++per_role[role];
    }
    EXPECT_EQ(per_role[device_role_e::Speakerphone], 15);
    EXPECT_EQ(per_role[device_role_e::Dongle], 11);
    EXPECT_EQ(per_role[device_role_e::Headset], 35);
}

TEST(DeviceModels, CompletesNestedIdentities) {
    hardware_id_t by_second_name;
    // Relies on the row at index 2 being the one for product 0x0040. The vendor name given here is
    // kept, while both missing ids are filled in.
    by_second_name.product_name = product_name_ids()[2].name;
    by_second_name.vendor_name = "Talv A/S";
    complete_hardware_id(by_second_name);
    EXPECT_EQ(by_second_name.product_id, 0x0040);
    EXPECT_EQ(by_second_name.vendor_id, 0x1395);
    EXPECT_EQ(by_second_name.vendor_name, "Talv A/S");

    hardware_id_t containing;
    // The table name must match as a whole: with " Pro" appended, both ids stay 0. The vendor
    // name, which was not set, is still filled with "Ulvor".
    containing.product_name = product_name_ids()[2].name + " Pro";
    complete_hardware_id(containing);
    EXPECT_EQ(containing.product_id, 0);
    EXPECT_EQ(containing.vendor_id, 0);
    EXPECT_EQ(containing.vendor_name, "Ulvor");

    hardware_id_t drovane;
    drovane.vendor_name = "Drovane Audio";
    // A product id set beforehand survives, even though the product name is one from the table;
    // only the vendor id is filled in.
    drovane.product_id = 0x1234;
    drovane.product_name = product_name_ids()[0].name;
    complete_hardware_id(drovane);
    EXPECT_EQ(drovane.vendor_id, 0x1395);
    EXPECT_EQ(drovane.product_id, 0x1234);
}

// The second argument says where the vendor number comes from. With 2, 0x1395 is returned as it
// is; with 1, the number is translated, so 0x0082 becomes 0x1395 and the unlisted 0x0083 becomes
// 0. The sources 0 and 3 give 0 even for 0x1395.
TEST(DeviceModels, UsbVendorIdsOfDeviceIdRecords) {
    EXPECT_EQ(get_usb_vendor_id(0x1395, 2), 0x1395);
    EXPECT_EQ(get_usb_vendor_id(0x0082, 1), 0x1395);
    EXPECT_EQ(get_usb_vendor_id(0x0083, 1), 0);
    EXPECT_EQ(get_usb_vendor_id(0x1395, 3), 0);
    EXPECT_EQ(get_usb_vendor_id(0x1395, 0), 0);
}

// Counts records from 1, so `record(1)` is element 0. The number must be 1 to 33: 0 would wrap
// around to a huge index.
const bt_device_info_t& record(std::size_t number) {
    return bt_known_devices()[number - 1];
}

// The table falls into runs that the comparisons on `n` spell out. Records 1 to 20 are unsupported
// and the rest supported; 27 to 32 alone are not matched by name; 21 to 32 need a matching name.
// Record 20 is the odd one: unsupported like those before it, but with the vendor text of those
// after it.
TEST(DeviceModels, BluetoothRecordsInTheirGroups) {
    for (std::size_t n = 1; n <= 33; ++n) {
        const auto& r = record(n);
        EXPECT_EQ(r.vendor_id, 0x1395);
        EXPECT_EQ(r.vendor_id_source, 2);
        EXPECT_FALSE(r.product_version.has_value());
        // The serial text is present but empty, which is not the same as absent; the ASSERT
        // protects the access on the next line.
        ASSERT_TRUE(r.serial_text.has_value());
        EXPECT_TRUE(r.serial_text->empty());
        EXPECT_TRUE(r.product_text.has_value());
        EXPECT_EQ(r.supported, n >= 21) << n;
        EXPECT_EQ(r.match_by_name, n <= 26 || n == 33) << n;
        EXPECT_EQ(r.name_must_match, n >= 21 && n <= 32) << n;
        EXPECT_EQ(*r.vendor_text, n <= 19 ? "Ulvor" : "Talv A/S") << n;
    }
    // Records 27 to 32 repeat the product ids of 21 to 26 (27 pairs with 21, 32 with 26) and share
    // one short name. A product id alone therefore doesn't single out a record.
    for (std::size_t n = 27; n <= 32; ++n) {
        EXPECT_EQ(record(n).product_id, record(n - 6).product_id);
        EXPECT_EQ(record(n).short_name, record(27).short_name);
    }
    EXPECT_EQ(record(1).product_id, 0x0195);
    EXPECT_EQ(record(19).product_id, 0x00CC);
    EXPECT_EQ(record(20).product_id, 0x0880);
    EXPECT_EQ(record(26).product_id, 0x0186);
    EXPECT_EQ(record(33).product_id, 0x0190);
}

// An accepted name is a known prefix such as "LE Ulvor " or "LE-" followed by exactly the short
// name. One trailing space is enough to refuse it.
TEST(DeviceModels, BluetoothNamesMatchOnlyAPrefixAndTheModelName) {
    EXPECT_TRUE(bt_name_matches(record(26), "LE Ulvor " + std::string(record(26).short_name)));
    EXPECT_TRUE(bt_name_matches(record(32), "LE-" + std::string(record(32).short_name)));
    EXPECT_FALSE(bt_name_matches(record(1), "Ulvor " + std::string(record(1).short_name) + " "));
    EXPECT_FALSE(bt_name_matches(record(1), "Some Headset"));
}

TEST(DectDevices, HeadsetNamesFromTheBase) {
    for (const auto family : dect_base_families()) {
        EXPECT_EQ(make_headset_name("Ulvor " + std::string(family) + " Base"),
                  std::string(dect_base_families()[&family - dect_base_families().data()]) + " Headset");
    }
    EXPECT_EQ(make_headset_name("Some other dongle"), "Unknown headset");
    // A longer family name is found before the shorter one it begins with.
    for (std::size_t i = 0; i < dect_base_families().size(); ++i) {
        // Compares each family with the later ones only. A string starts with itself, so the
        // inequality keeps two equal entries from failing.
        for (std::size_t j = i + 1; j < dect_base_families().size(); ++j) {
            EXPECT_FALSE(dect_base_families()[j].starts_with(dect_base_families()[i]) &&
                         dect_base_families()[j] != dect_base_families()[i]);
        }
    }
}

// A code or product that isn't known gives a neutral value instead of an exception: 0, an empty
// name or Unknown. Callers have to test for it.
TEST(DectDevices, ModelCodeAndProductLookups) {
    EXPECT_EQ(modic_to_pid(1), 0x00CE);
    EXPECT_EQ(modic_to_pid(3), 0x00D0);
    EXPECT_EQ(modic_to_pid(4), 0);
    EXPECT_EQ(modic_to_product_name(4), "");
    // Model code 2 leads to row 1.
    EXPECT_EQ(modic_to_product_name(2), dect_device_table()[1].product_name);
    EXPECT_EQ(pid_to_component_type(0x00CF), component_type_e::HeadsetKrevaFirmware);
    EXPECT_EQ(pid_to_component_type(0x00CE), component_type_e::Headset3in1Firmware);
    EXPECT_EQ(pid_to_component_type(0x00BC), component_type_e::BaseStationFirmware);
    EXPECT_EQ(pid_to_component_type(0x0040), component_type_e::Unknown);
    // The short name is found inside a longer text. Row 4 gives 0x0052, the second entry of
    // `base_ids` below.
    EXPECT_EQ(partial_name_to_pid("Ulvor " + dect_device_table()[4].short_name + " Base"), 0x0052);
    EXPECT_EQ(partial_name_to_pid("nothing known"), 0);
    // Rows 3 to 8, the last six of the nine, have model code 0, so they are looked up by name or
    // product id.
    const std::uint16_t base_ids[] = {0x0054, 0x0052, 0x00B7, 0x00B8, 0x00BB, 0x00BC};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dect_device_table()[3 + i].product_id, base_ids[i]);
        EXPECT_EQ(dect_device_table()[3 + i].model_code, 0);
    }
}

}  // namespace
}  // namespace ulvor::dci
