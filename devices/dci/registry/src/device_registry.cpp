#include "dci/registry/device_registry.h"

#include "dci/camera/camera_factory_rows.h"
#include "dci/conexant/cxnt_factory_rows.h"
#include "dci/qtil/qtil_factory_rows.h"
#include "dci/quelb/quelb_factory_rows.h"
#include "dci/rtx/rtx_factory_rows.h"
#include "dci/trennic/trennic_factory_rows.h"
#include "dci/ykush/ykush_factory_rows.h"

namespace ulvor::dci {

namespace {

// The families' rules claim disjoint identities, so only the order within a family
// matters.
device_factory_table_t make_family_table() {
    device_factory_table_t table;
    for (auto rows : {ykush_factory_rows(), conexant_factory_rows(), quelb_factory_rows(), camera_factory_rows(),
                      qtil_factory_rows(), trennic_factory_rows(), rtx_factory_rows(trennic_via_dongle_maker)}) {
        for (auto& row : rows) {
            table.push_back(std::move(row));
        }
    }
    return table;
}

}  // namespace

const device_factory_table_t& device_family_table() {
    static const device_factory_table_t table = make_family_table();
    return table;
}

std::vector<std::string_view> family_setting_keys() { return trennic_setting_keys(); }

device_class_e choose_device_class(const hardware_id_t& id) { return choose_device_class(device_family_table(), id); }

std::unique_ptr<DeviceFactoryForEnumeratorImpl> make_device_factory(
    std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> constructors,
    family_settings_t family_settings) {
    return std::make_unique<DeviceFactoryForEnumeratorImpl>(device_family_table(), std::move(constructors),
                                                            std::move(family_settings));
}

}  // namespace ulvor::dci
