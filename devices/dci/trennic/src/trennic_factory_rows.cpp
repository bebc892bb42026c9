#include "dci/trennic/trennic_factory_rows.h"

#include "dci/common/product_ids.h"
#include "dci/trennic/trennic_base_station_device.h"
#include "dci/trennic/trennic_headset_via_dongle.h"
#include "dci/trennic/trennic_keystore.h"

namespace ulvor::dci {

device_factory_table_t trennic_factory_rows() {
    return {
        {device_class_e::TrennicBaseStationDevice,
         [](const hardware_id_t& id) {
             return id.vendor_id == ulvor_vendor_id && contains_product_id(trennic_base_product_ids, id.product_id);
         },
         [](const device_make_t& m) {
             // Bluetooth headsets behind the base's dongle are left to the dongle's own handling.
             auto base = std::make_shared<TrennicBaseStationDevice>(m.enumerator, internal_device_details_t(m.id), true);
             base->set_keystore_login(m.setting(trennic_keystore_login_key));
             return base;
         }},
    };
}

std::vector<std::string_view> trennic_setting_keys() { return {trennic_keystore_login_key}; }

headset_via_dongle_maker_t trennic_via_dongle_maker(const device_make_t& make) {
    return trennic_headset_via_dongle_maker(make.setting(trennic_keystore_login_key));
}

}  // namespace ulvor::dci
