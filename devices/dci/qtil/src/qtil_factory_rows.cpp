#include "dci/qtil/qtil_factory_rows.h"

#include "dci/common/product_ids.h"
#include "dci/qtil/qtil_bt_device_io.h"
#include "dci/qtil/qtil_cable_device.h"
#include "dci/qtil/qtil_device.h"

namespace ulvor::dci {

device_factory_table_t qtil_factory_rows() {
    return {
        {device_class_e::QtilCableDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ulvor_vendor_id && id.product_id == 0x0030 &&
                    id.product_name == qtil_cable_product_text;
         },
         [](const device_make_t& m) {
             return std::make_shared<QtilCableDevice>(m.enumerator, internal_device_details_t(m.id), m.connection);
         }},
        {device_class_e::QtilDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ulvor_vendor_id && contains_product_id(qtil_product_ids, id.product_id);
         },
         [](const device_make_t& m) {
             return std::make_shared<QtilDevice>(m.enumerator, internal_device_details_t(m.id), m.connection);
         }},
    };
}

std::unique_ptr<RawDeviceIO> qtil_frame_rfcomm_stream(std::unique_ptr<RawDeviceIO> stream) {
    return std::make_unique<QtilBTDeviceIO>(std::move(stream));
}

}  // namespace ulvor::dci
