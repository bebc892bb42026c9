#pragma once
// An update listener that hears nothing and always lets the update proceed: for tests and
// benchmarks that look at the device, not at what the update tells. Stateless: any thread.

#include <memory>

#include "dci/common/update_listener.h"

namespace ulvor::dci::testing {

class SilentUpdateListener : public UpdateListener {
public:
    void update_started(std::shared_ptr<Device>, const update_status_t&) override {}
    void update_progress(std::shared_ptr<Device>, const update_status_t&) override {}
    void component_update_complete(std::shared_ptr<Device>, const update_status_t&) override {}
    void update_complete(std::shared_ptr<Device>, const update_status_t&) override {}
    bool can_proceed_with_update(std::shared_ptr<Device>, const update_status_t&) override { return true; }
};

}  // namespace ulvor::dci::testing
