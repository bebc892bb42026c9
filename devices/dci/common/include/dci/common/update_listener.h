#pragma once
// Receives the progress of a firmware update: its start, progress, each completed
// component, its end, and the question whether it may go on. Calls arrive synchronously
// on the update thread or the device's thread and must not call back into the update.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "dci/common/device.h"
#include "dci/common/device_enums.h"
#include "dci/common/result.h"

namespace ulvor::dci {

// What listeners see of a running update.
struct update_status_t {
    fw_update_stage_e stage = fw_update_stage_e::Unknown;
    // Set only while a meaningful percentage is known.
    std::optional<std::uint32_t> percent;
    // The current operation, or the final message.
    std::string text;
    component_type_e component_type = component_type_e::Unknown;
    std::string component_name;
    struct {
        std::uint16_t vendor_id = 0;
        std::uint16_t product_id = 0;
        std::uint16_t version_number = 0;
    } hardware_id;
    result_e result = result_e::Success;
    fw_update_status_e status = fw_update_status_e::Unknown;
};

class UpdateListener {
public:
    virtual ~UpdateListener() = default;
    virtual void update_started(std::shared_ptr<Device> device, const update_status_t& status) = 0;
    virtual void update_progress(std::shared_ptr<Device> device, const update_status_t& status) = 0;
    virtual void component_update_complete(std::shared_ptr<Device> device, const update_status_t& status) = 0;
    virtual void update_complete(std::shared_ptr<Device> device, const update_status_t& status) = 0;
    // True lets the update go on.
    virtual bool can_proceed_with_update(std::shared_ptr<Device> device, const update_status_t& status) = 0;
};

}  // namespace ulvor::dci
