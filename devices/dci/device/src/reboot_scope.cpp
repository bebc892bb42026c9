/*
 * Readies a device for a reboot that follows some operation, then either finishes that reboot or
 * takes the preparation back. The constructor flags the device and pauses its nested enumerator;
 * the caller runs its operation and hands the result to check, which reboots, waits for the device
 * to return and restarts the enumeration. A non-null device_ means the preparation is still
 * outstanding. Cancelling and completing both empty it first, so whichever comes first ends the
 * scope and the destructor then has nothing to undo.
 */
#include "dci/device/reboot_scope.h"

#include "dci/common/errors.h"
#include "dci/common/logger.h"
#include "dci/device/cdevice.h"

namespace ulvor::dci {

RebootScope::RebootScope(std::shared_ptr<CDevice> device, reboot_function_t reboot_function,
                         std::chrono::milliseconds return_timeout)
    : device_(std::move(device)), reboot_function_(std::move(reboot_function)), return_timeout_(return_timeout) {
    // A null device makes a disabled scope: check then hands its argument back and never calls the
    // reboot function.
    if (device_) {
        prepare_device_for_reboot();
    }
}

RebootScope::~RebootScope() {
    try {
        // A destructor is noexcept by default, so an exception leaving it would end the process;
        // it is logged instead.
        cancel_reboot_preparation();
    } catch (const dci_exception& e) {
        GlobalLogger::error("RebootScope::~RebootScope: exception during cleanup (error code {}): {}", e.code(),
                            e.what());
    } catch (const std::exception& e) {
        GlobalLogger::error("RebootScope::~RebootScope: exception during cleanup: {}", e.what());
    }
}

void RebootScope::prepare_device_for_reboot() {
    GlobalLogger::info("RebootScope::prepare_device_for_reboot: set reboot requested flag to true");
    device_->set_reboot_requested(0);
    device_->get_nested_enumerator()->pause();
}

void RebootScope::cancel_reboot_preparation() {
    auto device = std::move(device_);
    device_.reset();
    if (!device) {
        return;
    }
    GlobalLogger::info("RebootScope::cancel_reboot_preparation: set reboot requested flag to false");
    device->clear_reboot_requested();
    device->get_nested_enumerator()->resume();
}

result_e RebootScope::reboot_if_desired() {
    if (!reboot_function_) {
        GlobalLogger::debug("RebootScope::reboot_if_desired: no reboot function given, assuming device will reboot itself");
        return result_e::Success;
    }
    GlobalLogger::debug("RebootScope::reboot_if_desired: instructing the device to perform a reboot");
    return reboot_function_();
}

void RebootScope::complete_device_reboot() {
    auto device = std::move(device_);
    device_.reset();
    if (!device) {
        return;
    }
    GlobalLogger::info("RebootScope::complete_device_reboot: restarting nested enumeration after a reboot");
    // The old enumeration ends before the returned device is queried, and the new one starts last.
    device->get_nested_enumerator()->terminate_enumeration();
    device->run_initial_queries();
    device->get_nested_enumerator()->restart();
}

result_e RebootScope::check(result_e result) {
    if (!device_) {
        GlobalLogger::debug("RebootScope::check: scope was disabled, just returning result {}", result);
        return result;
    }
    if (result != result_e::Success) {
        GlobalLogger::debug("RebootScope::check: result was {}, cancelling device reboot", result);
        cancel_reboot_preparation();
        return result;
    }
    const result_e reboot = reboot_if_desired();
    if (reboot != result_e::Success) {
        GlobalLogger::error("RebootScope::check: operation was successful but reboot failed with code {}", reboot);
        cancel_reboot_preparation();
        return reboot;
    }
    try {
        device_->wait_for_return_after_update(return_timeout_);
    } catch (const dci_exception& e) {
        if (e.code() == result_e::DeviceRemoved || e.code() == result_e::DeviceDidNotReturn) {
            // With the device gone, dropping the pointer keeps the destructor from resuming its
            // enumerator; after other errors it still does.
            device_.reset();
        }
        throw;
    }
    complete_device_reboot();
    GlobalLogger::debug("RebootScope::check: completed successfully");
    return result_e::Success;
}

}  // namespace ulvor::dci
