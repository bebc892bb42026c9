#pragma once
// The firmware files of one update as the updaters see them: the data of a component by
// its type, and the bundle's version text of it. Built by the adapter from a file, a
// folder or memory; read from the update thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dci/common/component.h"

namespace ulvor::dci {

class FirmwareBundle {
public:
    virtual ~FirmwareBundle() = default;
    // Empty when the bundle has no data for the component's type.
    virtual std::shared_ptr<const std::vector<std::uint8_t>> get_component(const component_t& component) = 0;
    virtual bool has_component(const component_t& component) = 0;
    // `reserved` is left empty by every caller.
    virtual bool get_component_details(const component_t& component, const std::string& reserved,
                                       std::string& version) = 0;
};

}  // namespace ulvor::dci
