#include "dci/conexant/cxnt_versions.h"

#include <gtest/gtest.h>

namespace ulvor::dci {
namespace {

TEST(CxntVersions, MemopThreshold) {
    EXPECT_EQ(cxnt_memop_status_fw.to_string(), "15.05.73.0");
    EXPECT_TRUE(FirmwareVersion::cxnt(21, 5, 114, 0) < cxnt_memop_status_fw);
    EXPECT_TRUE(FirmwareVersion::cxnt(21, 5, 115, 0) >= cxnt_memop_status_fw);
}

TEST(CxntVersions, SpiFlashUpdateOnlyForItsProduct) {
    EXPECT_EQ(cxnt31993_spi_update_versions().size(), 7u);
    EXPECT_TRUE(uses_spi_flash_update(0x0784, "7.52.60.0"));
    EXPECT_TRUE(uses_spi_flash_update(0x0784, "7.52.66.0"));
    EXPECT_FALSE(uses_spi_flash_update(0x0784, "7.52.67.0"));
    EXPECT_FALSE(uses_spi_flash_update(0x0785, "7.52.61.0"));
}

}  // namespace
}  // namespace ulvor::dci
