#pragma once
// The firmware-update object of a Qtil device: made by the device, at most one per device
// while anyone holds it, and keeps its device alive. It carries the waits the update uses
// around the device's reboots and what it learnt of the update methods; the transfer
// itself is not offered yet, so an update is reported as not supported.

#include <chrono>
#include <cstdint>
#include <memory>

#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class QtilDevice;

class QtilFirmwareUpdate : public CFirmwareUpdate {
public:
    explicit QtilFirmwareUpdate(std::shared_ptr<QtilDevice> device);

    // The waits for the reboot into update mode before an activation, for the reboot after
    // it, and for a device that has to pair again afterwards.
    static constexpr std::chrono::seconds dfu_reboot_wait{25};
    static constexpr std::chrono::seconds activation_reboot_wait{90};
    static constexpr std::chrono::seconds pairing_return_wait{120};

    QtilDevice* device() const { return qtil_; }
    // 0 not detected yet, 1 available, 2 not available.
    std::uint32_t hid_dfu_available = 0;
    std::uint32_t application_update_available = 0;
    std::uint32_t legacy_dfu_available = 0;

private:
    QtilDevice* qtil_;
};

}  // namespace ulvor::dci
