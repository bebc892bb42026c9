// Keeps the system awake while firmware updates run, through a logind inhibitor lock.
#include <memory>
#include <mutex>

#include "dci/common/formatters.h"
#include "dci/common/logger.h"
#include "dci/update/firmware_update.h"
#include "platform/power/sleep_inhibitor.h"

namespace ulvor::dci {

namespace {

constexpr const char* kInhibitorWho = "Ulvorlink";
constexpr const char* kInhibitorWhy = "Device firmware update in progress";

void stay_awake(bool on) {
    // Called under the firmware-update sleep guard's mutex, so one lock serves every update.
    static platform::power::SleepInhibitor inhibitor;
    if (!on) {
        inhibitor.release();
        return;
    }
    if (auto e = inhibitor.acquire(kInhibitorWho, kInhibitorWhy)) {
        GlobalLogger::warning("CFirmwareUpdate: could not keep the system awake during the update: {}", e);
    }
}

// Installed when the library is loaded.
const bool installed = [] {
    CFirmwareUpdate::set_stay_awake(stay_awake);
    return true;
}();

}  // namespace

}  // namespace ulvor::dci
