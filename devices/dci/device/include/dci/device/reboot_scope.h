#pragma once
// Brackets a change that only takes effect after the device restarts: construction
// announces the reboot and pauses the device's nested enumeration; check() after the
// change either cancels that (the change or the reboot request failed) or reboots, waits
// for the device's return and restarts its enumeration and initial queries. Lives on the
// caller's thread; destruction cancels a preparation that is still pending.

#include <chrono>
#include <functional>
#include <memory>

#include "dci/common/result.h"

namespace ulvor::dci {

class CDevice;

class RebootScope {
public:
    using reboot_function_t = std::function<result_e()>;

    // An empty device makes a disabled scope.
    RebootScope(std::shared_ptr<CDevice> device, reboot_function_t reboot_function,
                std::chrono::milliseconds return_timeout);
    ~RebootScope();
    RebootScope(const RebootScope&) = delete;
    RebootScope& operator=(const RebootScope&) = delete;

    result_e check(result_e result);

private:
    void prepare_device_for_reboot();
    void cancel_reboot_preparation();
    result_e reboot_if_desired();
    void complete_device_reboot();

    std::shared_ptr<CDevice> device_;
    reboot_function_t reboot_function_;
    std::chrono::milliseconds return_timeout_;
};

}  // namespace ulvor::dci
