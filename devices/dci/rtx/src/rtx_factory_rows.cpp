#include "dci/rtx/rtx_factory_rows.h"

#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace {

constexpr std::uint16_t rtx_dongle_pid = 0x009C;

bool is_rtx(const hardware_id_t& id) {
    return id.vendor_id == ulvor_vendor_id && contains_product_id(rtx_product_ids, id.product_id);
}

}  // namespace

device_factory_table_t rtx_factory_rows(std::function<headset_via_dongle_maker_t(const device_make_t&)> via_dongle) {
    return {
        {device_class_e::RtxDongle, [](const hardware_id_t& id) { return is_rtx(id) && id.product_id == rtx_dongle_pid; },
         [via_dongle](const device_make_t& m) {
             auto dongle = std::make_shared<RtxDongle>(m.enumerator, internal_device_details_t(m.id));
             if (via_dongle) {
                 dongle->set_headset_via_dongle_maker(via_dongle(m));
             }
             return dongle;
         }},
        {device_class_e::RtxDevice, is_rtx,
         [](const device_make_t& m) {
             return std::make_shared<RtxDevice>(m.enumerator, internal_device_details_t(m.id));
         }},
    };
}

}  // namespace ulvor::dci
