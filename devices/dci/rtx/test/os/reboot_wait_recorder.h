#pragma once
// A DECT device class for tests whose simulated unit stays attached across the restarts of
// an update: each wait for the unit's return is recorded, and the unit is back at once, as
// the enumerator would report it, before the wait itself runs. The record is shared with
// the test, which reads it under its mutex.

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "dci/device/cdevice.h"

namespace ulvor::dci::testing {

using reboot_wait_t = std::pair<std::chrono::milliseconds, CDevice::fwu_reboot_expectation_e>;

// The waits for the unit's return after an update restarts it, as the device class saw them.
struct RebootWaits {
    std::mutex mutex;
    std::vector<reboot_wait_t> waits;
};

template <typename Base>
class RecordsRebootWaits : public Base {
public:
    template <typename... Args>
    explicit RecordsRebootWaits(std::shared_ptr<RebootWaits> waits, Args&&... args)
        : Base(std::forward<Args>(args)...), waits_(std::move(waits)) {}

    bool wait_for_fwu_reboot(const std::chrono::milliseconds& timeout,
                             CDevice::fwu_reboot_expectation_e expectation) override {
        {
            std::lock_guard lock(waits_->mutex);
            waits_->waits.emplace_back(timeout, expectation);
        }
        this->device_returned(this->get_hardware_id());
        return Base::wait_for_fwu_reboot(timeout, expectation);
    }

private:
    std::shared_ptr<RebootWaits> waits_;
};

}  // namespace ulvor::dci::testing
