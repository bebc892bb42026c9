#include "dci/conexant/cxnt_versions.h"

namespace ulvor::dci {

const std::unordered_set<std::string>& cxnt31993_spi_update_versions() {
    static const std::unordered_set<std::string> versions{
        "7.52.60.0", "7.52.61.0", "7.52.62.0", "7.52.63.0", "7.52.64.0", "7.52.65.0", "7.52.66.0",
    };
    return versions;
}

bool uses_spi_flash_update(std::uint16_t product_id, const std::string& version_text) {
    constexpr std::uint16_t spi_flash_product_id = 0x0784;
    return product_id == spi_flash_product_id && cxnt31993_spi_update_versions().count(version_text) != 0;
}

}  // namespace ulvor::dci
