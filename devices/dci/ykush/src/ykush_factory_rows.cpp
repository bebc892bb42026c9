#include "dci/ykush/ykush_factory_rows.h"

#include "dci/common/product_ids.h"
#include "dci/ykush/ykush_device.h"

namespace ulvor::dci {

device_factory_table_t ykush_factory_rows() {
    return {
        {device_class_e::YkushDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ykush_vendor_id && contains_product_id(ykush_product_ids, id.product_id);
         },
         [](const device_make_t& m) {
             return std::make_shared<YkushDevice>(m.enumerator, internal_device_details_t(m.id));
         }},
    };
}

}  // namespace ulvor::dci
