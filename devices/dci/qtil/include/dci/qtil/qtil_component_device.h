#pragma once
// One component of a Qtil device (a part the device lists as an active sub-component) as a
// device of its own under its parent: identity, version, serial and connection kind as the
// parent read them, and an update object that tells how the component can be updated. It
// sends no commands, has no settings, call control, Bluetooth side or nested devices.
// Owned by a shared_ptr; its answers never change after construction.

#include <memory>

#include "dci/device/cdevice.h"
#include "dci/qtil/qtil_pelnar_parser.h"
#include "dci/update/firmware_update.h"

namespace ulvor::dci {

class QtilComponentDevice : public CDevice {
public:
    QtilComponentDevice(std::weak_ptr<EnumerationDeviceInterface> enumerator, std::weak_ptr<CDevice> parent,
                        const component_info_t& info);

    device_connection_e get_device_connection() override;
    device_status_e get_device_status() override { return device_status_e::Unknown; }
    bool has_update_capability() override { return info_.upgrade_type != 0; }
    // Throws std::bad_weak_ptr when the device is no longer owned.
    std::shared_ptr<FirmwareUpdate> get_fwupdate_interface() override;
    bool supports_settings() override { return false; }
    std::unique_ptr<DeviceSettings> create_settings_interface() override { return nullptr; }
    bool supports_callcontrol() override { return false; }
    void query_details() override;

    const component_info_t& component_info() const { return info_; }

private:
    const component_info_t info_;
};

class QtilComponentDeviceFirmwareUpdate : public CFirmwareUpdate {
public:
    // The upgrade type of a component that only a USB connection updates.
    static constexpr std::uint16_t usb_only_upgrade_type = 4;

    QtilComponentDeviceFirmwareUpdate(std::shared_ptr<QtilComponentDevice> device, const component_info_t& info);
    fw_update_capabilities_t get_update_capabilities(component_type_e component) override;

private:
    const component_info_t info_;
};

}  // namespace ulvor::dci
