#pragma once
// The device families the library holds: their rows of the device factory's table, in the
// order the rules are tried, the program's settings they read, and the factory and the
// platform's enumerator made with them. The one place that names every family; each family
// is reached only through its rows. Stateless; any thread may call it.

#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "dci/enumeration/device_factory.h"

namespace ulvor::dci {

const device_factory_table_t& device_family_table();

// The keys of the program's settings that the families read (the program hands their
// values over in DeviceEnumerator::configuration_t::family_settings).
std::vector<std::string_view> family_setting_keys();

// The class the family table chooses for the id.
device_class_e choose_device_class(const hardware_id_t& id);

// The factory over the family table; `constructors` replaces the maker of any class.
std::unique_ptr<DeviceFactoryForEnumeratorImpl> make_device_factory(
    std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> constructors = {},
    family_settings_t family_settings = {});

// The enumerator with the platform's discovery sources and the family table.
std::shared_ptr<DeviceEnumerator> create_platform_enumerator(const DeviceEnumerator::configuration_t& configuration);

}  // namespace ulvor::dci
