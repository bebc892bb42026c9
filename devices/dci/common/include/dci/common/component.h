#pragma once
// One updatable component of a device, as listeners receive it.

#include <cstdint>
#include <string>

#include "dci/common/device_enums.h"

namespace ulvor::dci {

struct component_t {
    component_type_e type = component_type_e::Unknown;
    std::string name;
    // The hardware id of the device that holds the component.
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::uint32_t version_number = 0;
    std::string id;
    std::string version;
    bool is_active = false;
    bool is_upgradable = false;
};

// "(<type by name>, <name>, <vendor>:<product>:<version>)" as update logs show a component.
std::string format_component(component_type_e type, const std::string& name, std::uint16_t vendor_id,
                             std::uint16_t product_id, std::uint16_t version_number);

}  // namespace ulvor::dci
