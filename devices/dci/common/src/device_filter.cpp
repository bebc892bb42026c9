#include "dci/common/device_filter.h"

#include "device_filter_ids.h"
#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/common/product_ids.h"

namespace ulvor::dci {

namespace {

constexpr std::uint16_t busylight_product_id = 0x0074;
constexpr std::uint16_t no_call_control_product_ids[] = {0x002E, 0x0040, 0x0388, 0x0501};

bool usage_matches(const usage_t& pattern, const usage_t& actual) {
    return (pattern.usage_page == 0 || pattern.usage_page == actual.usage_page) &&
           (pattern.usage == 0 || pattern.usage == actual.usage);
}

}  // namespace

bool hardware_id_t::matches(const hardware_id_t& actual) const {
    if (!serial_number.empty()) {
        return serial_number == actual.serial_number;
    }
    if (!product_name.empty() && !actual.product_name.empty()) {
        return product_name == actual.product_name;
    }
    if ((vendor_id != 0 && vendor_id != actual.vendor_id) || (product_id != 0 && product_id != actual.product_id) ||
        (version_number != 0 && version_number != actual.version_number)) {
        return false;
    }
    if (usages.empty() || actual.usages.empty()) {
        return true;
    }
    for (const auto& p : usages) {
        for (const auto& a : actual.usages) {
            if (usage_matches(p, a)) {
                return true;
            }
        }
    }
    return false;
}

DefaultDeviceFilter::DefaultDeviceFilter(hardware_id_t pattern) { patterns_.push_back(std::move(pattern)); }

DefaultDeviceFilter::DefaultDeviceFilter(std::initializer_list<std::list<hardware_id_t>> pattern_lists) {
    for (const auto& list : pattern_lists) {
        patterns_.insert(patterns_.end(), list.begin(), list.end());
    }
}

bool DefaultDeviceFilter::match(const hardware_id_t& id) const {
    for (const auto& pattern : patterns_) {
        if (pattern.matches(id)) {
            return true;
        }
    }
    return false;
}

bool CallControlDeviceFilter::match(const hardware_id_t& id) const {
    static const hardware_id_t call_control_pattern = [] {
        hardware_id_t p;
        p.usages = {{0xFFFF, 0x0001}, {0xFF58, 0x0001}};
        return p;
    }();
    if (id.vendor_id != ulvor_vendor_id) {
        GlobalLogger::trace("CallControlDeviceFilter::match: Device with VID {:#06x} is ignored", id.vendor_id);
        return false;
    }
    for (const auto pid : no_call_control_product_ids) {
        if (id.product_id == pid) {
            GlobalLogger::trace("CallControlDeviceFilter::match: Device with PID {:#06x} doesn't support call control",
                                id.product_id);
            return false;
        }
    }
    if (id.product_id == busylight_product_id) {
        GlobalLogger::trace(
            "CallControlDeviceFilter::match: Busy light device passes filter although it doesn't support call control");
        return true;
    }
    if (id.product_id & recovery_product_id_bit) {
        GlobalLogger::trace(
            "CallControlDeviceFilter::match: Device with PID {:#06x} is in recovery and should not appear in call control",
            id.product_id);
        return false;
    }
    if (id.usages.empty()) {
        GlobalLogger::trace(
            "CallControlDeviceFilter::match: We have no usage pages yet, assume device supports call control");
        return true;
    }
    if (call_control_pattern.matches(id)) {
        GlobalLogger::trace(
            "CallControlDeviceFilter::match: Device with PID {:#06x} matches call control usage pages and passes filter",
            id.product_id);
        return true;
    }
    GlobalLogger::trace(
        "CallControlDeviceFilter::match: Device with PID {:#06x} does not match call control usage pages and is "
        "filtered out",
        id.product_id);
    return false;
}

std::shared_ptr<DeviceFilter> DeviceFilter::get_device_filter(int type) {
    switch (type) {
    case 0:
        return std::make_shared<DefaultDeviceFilter>(std::initializer_list<std::list<hardware_id_t>>{
            main_device_ids(), edition_device_ids(), ykush_hub_ids(), single_extra_ids()});
    case 1: return std::make_shared<DefaultDeviceFilter>(std::initializer_list<std::list<hardware_id_t>>{main_device_ids()});
    case 2: return std::make_shared<CallControlDeviceFilter>();
    case 3:
        return std::make_shared<DefaultDeviceFilter>(std::initializer_list<std::list<hardware_id_t>>{edition_device_ids()});
    case 4:
        return std::make_shared<DefaultDeviceFilter>(
            std::initializer_list<std::list<hardware_id_t>>{group_c_ids(), group_d_ids()});
    default:
        GlobalLogger::error("DeviceFilter::get_device_filter: unknown filter type, {}", type);
        throw dci_exception(result_e::InvalidParameter, "Unknown enumeration value");
    }
}

const std::vector<std::vector<id_triple_t>>& equivalent_ids() {
    static const std::vector<std::vector<id_triple_t>> groups = {
        {{0x1395, 0x002D, 0}, {0x1395, 0x008E, 0}, {0x1395, 0xFF81, 0}},
        {{0x1395, 0x0382, 0}, {0x1395, 0x0383, 0}, {0x1395, 0xFF81, 0}},
        {{0x1395, 0x0189, 0}, {0x1395, 0x018A, 0}},
        {{0x1395, 0x010E, 0}, {0x1395, 0x010F, 0}},
    };
    return groups;
}

}  // namespace ulvor::dci
