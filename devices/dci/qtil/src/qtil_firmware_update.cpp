#include "dci/qtil/qtil_firmware_update.h"

#include "dci/qtil/qtil_device.h"

namespace ulvor::dci {

QtilFirmwareUpdate::QtilFirmwareUpdate(std::shared_ptr<QtilDevice> device)
    : CFirmwareUpdate(device), qtil_(device.get()) {}

}  // namespace ulvor::dci
