#pragma once
// Conexant firmware versions that switch the family's code paths.

#include <string>
#include <unordered_set>

#include "dci/common/firmware_version.h"

namespace ulvor::dci {

// The memory operation's restart is sent only to devices with at least this firmware.
inline const FirmwareVersion cxnt_memop_status_fw = FirmwareVersion::cxnt(21, 5, 115, 0);

// Zoltrik-chip versions of product 0x0784 that are updated through the SPI flash.
const std::unordered_set<std::string>& cxnt31993_spi_update_versions();

// Whether an update of the product from that version goes through the SPI flash.
bool uses_spi_flash_update(std::uint16_t product_id, const std::string& version_text);

}  // namespace ulvor::dci
