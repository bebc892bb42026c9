#pragma once
// The interfaces of simulated Qtil devices as the scripted source reports them to the real
// enumerator, the factory's maker of Qtil devices with a test's update timing, and a
// bounded wait for what the devices' own threads do.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "dci/common/errors.h"
#include "dci/io/pdevice_io.h"
#include "dci/qtil/qtil_device.h"
#include "dci/qtil/qtil_update_timing.h"
#include "discovery_fixture.h"
#include "qtil_hid_dfu_device.h"
#include "qtil_simulated_device.h"

namespace ulvor::dci::test {

// Polls until the condition holds; bounded, so a lost step fails instead of hanging.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The discovery's makers: its Qtil devices (and the headsets they find behind them) are
// made with `timing`.
inline std::map<device_class_e, DeviceFactoryForEnumeratorImpl::constructor_t> qtil_made_with(
    qtil_update_timing_t timing) {
    return {{device_class_e::QtilDevice,
             [timing](const std::weak_ptr<EnumerationDeviceInterface>& enumerator, const hardware_id_t& id,
                      device_connection_e connection) -> std::shared_ptr<CDevice> {
                 return std::make_shared<QtilDevice>(enumerator, internal_device_details_t(id), connection, timing);
             }}};
}

// Opens the HID device `device()` returns; a device that is gone fails as removed.
template <typename Device>
std::function<std::unique_ptr<HIDDeviceIO>()> opener(Device device) {
    return [device]() -> std::unique_ptr<HIDDeviceIO> {
        std::error_code error;
        auto handle = device()->open(error);
        if (!handle) {
            throw dci_exception(result_e::DeviceRemoved, error.message());
        }
        return std::make_unique<PDeviceIO>(std::move(handle), false);
    };
}

// The datagram interface of a simulated device, reachable as raw and as HID I/O.
inline scripted_interface_t datagram_record(SimulatedQtilHid& hid, std::uint16_t pid, const std::string& group) {
    auto record = hid_record("qtil-" + group, group, pid, "", "1-" + group);
    record.usages = {qtil_datagram_usage};
    auto device = hid.shared_device();
    auto open = opener([device] { return device; });
    record.create_raw_io = [open]() -> std::unique_ptr<RawDeviceIO> {
        auto io = open();
        return std::unique_ptr<RawDeviceIO>(static_cast<PDeviceIO*>(io.release()));
    };
    record.create_hid_io = open;
    return record;
}

// The update interface of a device in its HID DFU mode.
inline scripted_interface_t hid_dfu_record(SimulatedHidDfu& dfu, std::uint16_t pid, const std::string& group) {
    auto record = hid_record("qtil-dfu-" + group, group, pid, "", "1-" + group);
    record.usages = {qtil_update_usage};
    record.create_hid_io = [&dfu] { return dfu.open(); };
    return record;
}

}  // namespace ulvor::dci::test
