#pragma once
// Device filters decide from a hardware id whether the library deals with a device at all.
// Filters hold no mutable state, so any thread may call match.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <vector>

#include "dci/common/hardware_id.h"

namespace ulvor::dci {

class DeviceFilter {
public:
    virtual bool match(const hardware_id_t& id) const = 0;
    virtual ~DeviceFilter() = default;

    // 0: every predefined list; 1: the main device ids; 2: the call-control filter;
    // 3: the edition ids; 4: groups C and D. Any other type logs an error and throws
    // dci_exception InvalidParameter.
    static std::shared_ptr<DeviceFilter> get_device_filter(int type);
};

// Accepts an id that one of its patterns, in list order, matches; rejects all with none.
class DefaultDeviceFilter : public DeviceFilter {
public:
    explicit DefaultDeviceFilter(hardware_id_t pattern);
    DefaultDeviceFilter(std::initializer_list<std::list<hardware_id_t>> pattern_lists);
    bool match(const hardware_id_t& id) const override;

private:
    std::list<hardware_id_t> patterns_;
};

// Whether a device can take part in call control: the maker's vendor id, not a product
// known to lack it, not in recovery (product id bit 15), and with a call-control usage
// or no usages known yet. Each decision is logged at trace level.
class CallControlDeviceFilter : public DeviceFilter {
public:
    bool match(const hardware_id_t& id) const override;
};

// (vendor id, product id, version number)
using id_triple_t = std::array<std::uint16_t, 3>;

// Groups of ids under which one physical device shows itself in its different modes.
const std::vector<std::vector<id_triple_t>>& equivalent_ids();

}  // namespace ulvor::dci
