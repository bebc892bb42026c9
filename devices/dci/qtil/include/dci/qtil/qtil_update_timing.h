#pragma once
// The time a Qtil device's firmware update spends waiting: the DFU download's clock, the
// pause between the retries of an update over the air, and how long the device is awaited
// after it reboots. Handed to the device when it is made, which hands it to each update
// object and to the headset it finds behind it. The product uses the steady clock, real
// sleeps and the waits below; a test hands in its own when it makes the device.

#include <chrono>
#include <functional>

#include "dci/update/dfu_updater.h"

namespace ulvor::dci {

struct qtil_update_timing_t {
    // The waits for the reboot into update mode before an activation, for the reboot after
    // it, and for a device that has to pair again afterwards.
    static constexpr std::chrono::seconds dfu_reboot_wait{25};
    static constexpr std::chrono::seconds activation_reboot_wait{90};
    static constexpr std::chrono::seconds pairing_return_wait{120};

    // A real sleep of this thread.
    static void real_pause(std::chrono::milliseconds duration);

    // The DFU download's clock and waits (the device's poll timeouts, the processing pause
    // after each download); a part left empty is the steady clock's.
    dfu_clock_t dfu = dfu_clock_t::steady();
    // The pause between the retries of an over-the-air update (a busy partition, the
    // activation status, a device coming back with limited functionality); empty: a real
    // sleep.
    std::function<void(std::chrono::milliseconds)> retry_pause = real_pause;
    std::chrono::milliseconds intermediate_dfu_wait{dfu_reboot_wait};
    std::chrono::milliseconds activation_wait{activation_reboot_wait};
    std::chrono::milliseconds pairing_wait{pairing_return_wait};
};

}  // namespace ulvor::dci
