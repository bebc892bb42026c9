#include "dci/quelb/quelb_factory_rows.h"

#include "dci/common/product_ids.h"
#include "dci/quelb/quelb_device.h"

namespace ulvor::dci {

device_factory_table_t quelb_factory_rows() {
    return {
        {device_class_e::QuelbDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ulvor_vendor_id && contains_product_id(quelb_product_ids, id.product_id);
         },
         [](const device_make_t& m) {
             return std::make_shared<QuelbDevice>(m.enumerator, internal_device_details_t(m.id));
         }},
    };
}

}  // namespace ulvor::dci
