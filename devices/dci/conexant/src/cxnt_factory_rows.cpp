#include "dci/conexant/cxnt_factory_rows.h"

#include "dci/common/product_ids.h"
#include "dci/conexant/cxnt31993_device.h"
#include "dci/conexant/cxnt_device.h"

namespace ulvor::dci {

namespace {

std::shared_ptr<CDevice> make_cxnt(const device_make_t& m) {
    return std::make_shared<CxntDevice>(m.enumerator, internal_device_details_t(m.id));
}

std::shared_ptr<CDevice> make_cxnt31993(const device_make_t& m) {
    return std::make_shared<Cxnt31993Device>(m.enumerator, internal_device_details_t(m.id));
}

bool ours(const hardware_id_t& id) { return id.vendor_id == ulvor_vendor_id; }

}  // namespace

device_factory_table_t conexant_factory_rows() {
    return {
        {device_class_e::CxntDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == conexant_vendor_id && id.product_id == 0x1B08 && id.version_number == 0x0200;
         },
         make_cxnt},
        {device_class_e::Cxnt31993Device,
         [](const hardware_id_t& id) {
             return ours(id) && id.product_id == 0x0400 && id.vendor_name == cxnt31993_vendor_text;
         },
         make_cxnt31993},
        {device_class_e::CxntDevice,
         [](const hardware_id_t& id) { return ours(id) && contains_product_id(cxnt_product_ids, id.product_id); },
         make_cxnt},
        {device_class_e::Cxnt31993Device,
         [](const hardware_id_t& id) {
             return ours(id) && (contains_product_id(zoltrik_product_ids_1, id.product_id) ||
                                 contains_product_id(zoltrik_product_ids_2, id.product_id) ||
                                 contains_product_id(zoltrik_product_ids_3, id.product_id));
         },
         make_cxnt31993},
    };
}

}  // namespace ulvor::dci
