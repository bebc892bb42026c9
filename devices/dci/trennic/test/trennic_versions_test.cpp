#include "dci/trennic/trennic_versions.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

TEST(TrennicVersions, ShowAsTheirFirmwareTexts) {
    EXPECT_EQ(trennic_headset_battery_events_fw.to_string(), "2.0.0");
    EXPECT_EQ(trennic_enter_update_mode_fw.to_string(), "1.5.20");
    EXPECT_EQ(trennic_hid_dfu_update_fw.to_string(), "2.1.99");
    EXPECT_EQ(trennic_speed_dongle_fwu_fw.to_string(), "2.3.22");
    EXPECT_EQ(trennic_bt_headset_hw_id_fw.to_string(), "2.1.78");
    EXPECT_EQ(trennic_teams_modes_fw.to_string(), "2.0.35");
}

TEST(TrennicVersions, AtLeastTests) {
    struct row_t {
        const FirmwareVersion& threshold;
        FirmwareVersion below, at;
    };
    const row_t rows[] = {
        {trennic_headset_battery_events_fw, FirmwareVersion::make_rtx_fw(1, 9, 9), FirmwareVersion::make_rtx_fw(2, 0, 0)},
        {trennic_enter_update_mode_fw, FirmwareVersion::make_rtx_fw(1, 5, 19), FirmwareVersion::make_rtx_fw(1, 5, 20)},
        {trennic_speed_dongle_fwu_fw, FirmwareVersion::make_rtx_fw(2, 3, 21), FirmwareVersion::make_rtx_fw(2, 3, 22)},
        {trennic_bt_headset_hw_id_fw, FirmwareVersion::make_rtx_fw(2, 1, 77), FirmwareVersion::make_rtx_fw(2, 1, 78)},
    };
    for (const auto& r : rows) {
        EXPECT_FALSE(r.below >= r.threshold) << r.below.to_string();
        EXPECT_TRUE(r.at >= r.threshold) << r.at.to_string();
    }
}

TEST(TrennicVersions, UsbHostAcceptsTheDongles) {
    EXPECT_EQ(trennic_usb_host_ids().size(), 13u);
    EXPECT_TRUE(is_trennic_usb_host_device(0x1395, 0x818A));
    EXPECT_TRUE(is_trennic_usb_host_device(0x1395, 0xFF81));
    EXPECT_FALSE(is_trennic_usb_host_device(0x1395, 0x0040));
    EXPECT_FALSE(is_trennic_usb_host_device(0x04D8, 0x002D));
}

}  // namespace
}  // namespace ulvor::dci
