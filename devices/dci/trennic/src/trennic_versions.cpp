#include "dci/trennic/trennic_versions.h"

#include "dci/common/product_ids.h"

namespace ulvor::dci {

const std::unordered_set<std::uint16_t>& trennic_usb_host_ids() {
    static const std::unordered_set<std::uint16_t> ids{
        0x002D, 0x008E, 0x0382, 0x0383, 0x0189, 0x018A, 0x802D,
        0x808E, 0x8382, 0x8383, 0x8189, 0x818A, 0xFF81,
    };
    return ids;
}

bool is_trennic_usb_host_device(std::uint16_t vendor_id, std::uint16_t product_id) {
    return vendor_id == ulvor_vendor_id && trennic_usb_host_ids().count(product_id) != 0;
}

}  // namespace ulvor::dci
