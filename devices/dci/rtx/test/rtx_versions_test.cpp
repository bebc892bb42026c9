/*
 * Pins the minimum versions of the RTX family, both as text and in comparisons.
 */
#include "dci/rtx/rtx_versions.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

TEST(RtxVersions, ShowAsTheirModuleTexts) {
    EXPECT_EQ(rtx_identity_base_version.to_string(), "053");
    EXPECT_EQ(rtx_identity_headset_fw.to_string(), "2.1.4b");
    EXPECT_EQ(rtx_event_version.to_string(), "157");
    EXPECT_EQ(rtx_dongle_version.to_string(), "022");
    EXPECT_EQ(rtx_device_version.to_string(), "152");
    EXPECT_EQ(rtx_identity_headset_fw.family(), FirmwareVersion::family_e::rtx_fw);
    EXPECT_EQ(rtx_event_version.family(), FirmwareVersion::family_e::rtx);
}

TEST(RtxVersions, CompareWithinTheirKind) {
    EXPECT_TRUE(FirmwareVersion::make_rtx(0x0053) >= rtx_identity_base_version);
    EXPECT_TRUE(FirmwareVersion::make_rtx(0x0052) < rtx_identity_base_version);
    EXPECT_TRUE(FirmwareVersion::parse_rtx_fw(2, 1, 0x4A) < rtx_identity_headset_fw);
    EXPECT_TRUE(FirmwareVersion::parse_rtx_fw(2, 2, 0) >= rtx_identity_headset_fw);
}

}  // namespace
}  // namespace ulvor::dci
