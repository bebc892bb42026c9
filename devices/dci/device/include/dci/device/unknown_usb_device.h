#pragma once
// The device of a USB identity no family claims: no update, no settings, no details query,
// the base's default component. Always reports a USB connection.

#include "dci/device/cdevice.h"

namespace ulvor::dci {

class PUnknownUsbDevice : public CDevice {
public:
    PUnknownUsbDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, const hardware_id_t& id);

    bool has_update_capability() override { return false; }
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override { return {}; }
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return {}; }
    void query_details() override {}
};

}  // namespace ulvor::dci
