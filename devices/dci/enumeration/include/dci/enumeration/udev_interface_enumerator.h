#pragma once
// The discovery source of device interfaces on Linux: the firmware-update interfaces of
// USB devices in update mode and the HID interfaces (hidraw nodes) of USB devices that are
// present and those that arrive or leave later, followed through the udev monitor. Each interface's id is "usb:" with its lower-case syspath, which the
// kernel does not reuse while the device is present. Monitor events arrive on the
// monitor's thread and only post; records are built and reported on "cfgmgr_enum".

#include <memory>

#include "dci/enumeration/sdk_common_enumerator.h"

namespace ulvor::dci {

class UdevInterfaceEnumerator : public SdkCommonEnumerator {
public:
    explicit UdevInterfaceEnumerator(const DeviceEnumerator::configuration_t& configuration);
    ~UdevInterfaceEnumerator() override;

    void start_enum() override;
    void stop_enum() override;
    void enumerate() override;

    // The record of the node at `syspath`; empty when it does not belong to a USB device.
    std::unique_ptr<os_interface_t> create_interface_by_path(const std::string& syspath);

private:
    void report_node(const std::string& syspath);

    struct impl_t;
    std::unique_ptr<impl_t> impl_;
};

}  // namespace ulvor::dci
